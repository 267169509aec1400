// The option table: every option the usage shows with a value takes it in
// both spellings, and the parser reads "--option VALUE" as "--option=VALUE".
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/options.h"
#include "base/quit.h"
#include "control/command_line.h"

namespace {

TEST(OptionTable, EveryOptionTheUsageShowsWithAValueTakesOne) {
    const std::string usage = platform::UsageText();
    // Captures the name without its "=", so "--rate=" yields "--rate"; an option the usage shows
    // without "=" is not matched.
    const std::regex with_value("(--[a-z][a-z-]*)=");
    int seen = 0;
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), with_value); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1].str();
        if (name == "--option") continue;  // the usage's own example
        EXPECT_TRUE(platform::TakesValue(name)) << name;
        ++seen;
    }
    // Keeps the loop from passing on no matches at all; it counts matches, so a name shown twice
    // counts twice.
    EXPECT_GT(seen, 15);
    for (const char* flag : {"--help", "--version", "--bogus"}) EXPECT_FALSE(platform::TakesValue(flag)) << flag;
}

TEST(OptionTable, BothSpellingsGiveTheSameOptions) {
    auto parse = [](std::vector<std::string> words) {
        // The parser fills the global options, so without a reset the second call could pass on
        // values left by the first.
        platform::ResetOptions();
        std::vector<char*> argv = {const_cast<char*>("afterimage")};
        // By reference, because argv must point into the strings in words, which live until the
        // lambda returns.
        for (std::string& word : words) argv.push_back(word.data());
        platform::ParseOptions(static_cast<int>(argv.size()), argv.data());
        // Returned by value, so joined keeps its contents when the next call resets the global.
        return platform::options;
    };
    const platform::Options joined =
        parse({"--data=/d", "--sound=wav:x.wav", "--start=3", "--screenshot=7:a.png", "--mode=5", "--rate=22050"});
    const platform::Options apart =
        parse({"--data", "/d", "--sound", "wav:x.wav", "--start", "3", "--screenshot", "7:a.png", "--mode", "5",
               "--rate", "22050", "--"});
    // Literal values back up the comparisons, which alone would also hold if both spellings were
    // ignored.
    EXPECT_EQ(apart.data_dir, "/d");
    EXPECT_EQ(apart.data_dir, joined.data_dir);
    EXPECT_EQ(apart.sound, platform::SoundChoice::Wav);
    EXPECT_EQ(apart.sound_target, joined.sound_target);
    EXPECT_EQ(apart.start_order, 3u);
    EXPECT_EQ(apart.start_order, joined.start_order);
    // Stops the test here on a wrong count, before element 0 is read.
    ASSERT_EQ(apart.screenshots.size(), 1u);
    EXPECT_EQ(apart.screenshots[0].tick, 7u);
    EXPECT_EQ(apart.screenshots[0].path, "a.png");
    EXPECT_EQ(apart.mode_key, joined.mode_key);
    EXPECT_EQ(apart.mix_rate, 22050);
    platform::ResetOptions();
}

}  // namespace
