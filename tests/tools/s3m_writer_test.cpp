// The S3M writer: the bytes ST3 readers depend on, and what libopenmpt makes
// of the modules written (orders, timing, events, samples).
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/s3m_writer.h"

namespace {

using tools::s3m::Cmd;
using tools::s3m::Event;
using tools::s3m::Module;

// Low byte first: bytes 20 13 read as 0x1320, because the shift binds tighter than the or. Nothing
// checks the range, so the caller must know that at + 1 lies inside b.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16; }

// The libopenmpt constructor throws on data it cannot read, so an empty vector from a refused
// write ends the test here with an exception instead of giving a null module.
std::unique_ptr<openmpt::module> Load(const std::vector<uint8_t>& bytes) {
    std::ostringstream log;
    auto mod = std::make_unique<openmpt::module>(bytes, log);
    mod->select_subsong(0);
    return mod;
}

TEST(S3mWriter, HeaderFieldsAndAlignment) {
    Module m = tools::s3m::MakeTimingModule(3);  // odd order count
    m.title = "a title";
    const std::vector<uint8_t> b = tools::s3m::Write(m);
    ASSERT_GE(b.size(), 0x60u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), "a title");
    EXPECT_EQ(b[0x1C], 0x1A);
    EXPECT_EQ(b[0x1D], 16);
    EXPECT_EQ(U16(b, 0x20), 4) << "order count padded to even";
    // Three orders take bytes 0x60 to 0x62; the fourth, added to reach an even count, must be the
    // end marker 255 or a player would take it for a pattern number.
    EXPECT_EQ(b[0x60 + 3], 255);
    EXPECT_EQ(U16(b, 0x22), 1);
    EXPECT_EQ(U16(b, 0x24), 3);
    EXPECT_EQ(U16(b, 0x28), 0x1320);
    EXPECT_EQ(U16(b, 0x2A), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[0x2C]), 4), "SCRM");
    EXPECT_EQ(b[0x34], 16) << "ultra-click byte";
    EXPECT_EQ(b[0x35], 252) << "pan table follows";
    EXPECT_EQ(b[0x40], 0);
    EXPECT_EQ(b[0x41], 8);
    EXPECT_EQ(b[0x44], 255) << "unused channel";

    // The tables follow each other without gaps, so each offset rests on the one before: orders
    // end at 0x64, the single instrument pointer at 0x66, and three pattern pointers of two bytes
    // at 0x6C, where the pan table starts.
    const size_t ins_ptrs = 0x60 + 4;
    const size_t pat_ptrs = ins_ptrs + 2;
    const size_t pan = pat_ptrs + 3 * 2;
    // Bit 0x20 marks an entry as set and the low nibble is the position from 0 (left) to 15
    // (right). Positions 3 and 12 therefore agree with the left and right channel types 0 and 8
    // checked above.
    EXPECT_EQ(b[pan + 0], 0x20 | 3);
    EXPECT_EQ(b[pan + 1], 0x20 | 12);
    EXPECT_EQ(b[pan + 4], 0) << "unused channel keeps the default pan";

    // Pointers count paragraphs of 16 bytes, which is why every block has to start on a multiple
    // of 16.
    const size_t ins = U16(b, ins_ptrs) * 16u;
    ASSERT_LT(ins + 0x50, b.size());
    EXPECT_EQ(b[ins], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[ins + 0x4C]), 4), "SCRS");
    EXPECT_EQ(U32(b, ins + 0x10), 32u) << "length";
    EXPECT_EQ(U32(b, ins + 0x18), 32u) << "loop end";
    EXPECT_EQ(b[ins + 0x1F], 1) << "loop flag";
    EXPECT_EQ(U32(b, ins + 0x20), 8363u);
    // The sample pointer has 24 bits, stored with its high byte at 0x0D ahead of a little-endian
    // low word at 0x0E, so it cannot be read as one plain number.
    const size_t sample = (static_cast<size_t>(b[ins + 0x0D]) << 16 | U16(b, ins + 0x0E)) * 16u;
    ASSERT_LE(sample + 32, b.size());
    // Samples are unsigned around 0x80, so 0x90 is a square's high level, 16 steps above silence.
    EXPECT_EQ(b[sample], 0x90);
    for (int p = 0; p < 3; ++p) {
        const size_t at = U16(b, pat_ptrs + 2 * p) * 16u;
        ASSERT_LT(at + 2, b.size());
        EXPECT_GT(at, ins);
        EXPECT_LT(at, sample);
        const size_t next = p < 2 ? U16(b, pat_ptrs + 2 * (p + 1)) * 16u : sample;
        // The length word counts itself, so at plus length is the first byte after the pattern. A
        // length of 0x52 at 0x100 ends at 0x152, and the next block at 0x160 leaves 14 bytes of
        // padding.
        const size_t end = at + U16(b, at);
        EXPECT_LE(end, next);
        EXPECT_LT(next - end, 16u) << "packed length, length word included, reaches the next block";
    }
    EXPECT_EQ(b.size() % 16, 0u);
}

TEST(S3mWriter, WritingIsDeterministic) {
    const Module m = tools::s3m::MakeTimingModule(6, 32, 4, 150, true);
    EXPECT_EQ(tools::s3m::Write(m), tools::s3m::Write(m));
}

struct TimingCase {
    int orders, rows, speed, tempo;
};

class S3mTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(S3mTiming, LibopenmptDurationMatchesRowsAndTicks) {
    const TimingCase c = GetParam();
    const auto loaded = Load(tools::s3m::Write(tools::s3m::MakeTimingModule(c.orders, c.rows, c.speed, c.tempo)));
    openmpt::module& mod = *loaded;
    EXPECT_EQ(mod.get_num_orders(), c.orders);
    EXPECT_EQ(mod.get_num_patterns(), c.orders);
    EXPECT_EQ(mod.get_num_channels(), 4);
    // Patterns keep 64 rows in the file even when a case plays fewer; the shorter ones are left
    // early by a pattern break.
    EXPECT_EQ(mod.get_pattern_num_rows(0), 64);
    // Exact for tempos whose tick is a whole number of frames at 48 kHz; the
    // player rounds a tick down to whole frames (at 255 BPM, 470 of 470.6).
    const double expected = c.orders * c.rows * c.speed * 2.5 / c.tempo;
    // A tick lasts 2.5 / tempo seconds. Five orders of 16 rows at speed 3 make 240 ticks, and at
    // tempo 125 each lasts 0.02 s, giving 4.8 s.
    EXPECT_NEAR(mod.get_duration_seconds(), expected, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, S3mTiming,
                         testing::Values(TimingCase{1, 64, 6, 125}, TimingCase{2, 64, 6, 125}, TimingCase{5, 16, 3, 125},
                                         TimingCase{30, 64, 6, 125}, TimingCase{4, 1, 6, 80}, TimingCase{7, 63, 2, 150}),
                         [](const testing::TestParamInfo<TimingCase>& info) {
                             // GoogleTest accepts letters, digits and underscores in these names
                             // and needs each one to be unique, so all four values go into it.
                             const TimingCase& c = info.param;
                             return std::to_string(c.orders) + "orders_" + std::to_string(c.rows) + "rows_speed" +
                                    std::to_string(c.speed) + "_tempo" + std::to_string(c.tempo);
                         });

TEST(S3mWriter, SyncCommandsStayReadable) {
    const auto loaded = Load(tools::s3m::Write(tools::s3m::MakeTimingModule(4, 8, 6, 125, true)));
    openmpt::module& mod = *loaded;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(mod.get_order_pattern(k), k);
        EXPECT_EQ(mod.format_pattern_row_channel_command(k, 0, 2, openmpt::module::command_effect), "Z");
        EXPECT_EQ(mod.get_pattern_row_channel_command(k, 0, 2, openmpt::module::command_parameter), k);
    }
    // With 8 rows the break sits on row 7, the last one played. It has a channel other than the
    // sync command's because a cell holds a single effect.
    EXPECT_EQ(mod.format_pattern_row_channel_command(0, 7, 3, openmpt::module::command_effect), "C");
}

TEST(S3mWriter, EventsRoundTripThroughLibopenmpt) {
    Module m;
    m.channels = {0, 8, 1, 9};
    m.orders = {0};
    m.instruments.resize(2);
    m.instruments[0].data.assign(100, 0x80);
    m.instruments[1].data.assign(50, 0x80);
    m.patterns.resize(1);
    // The events are given out of channel order, 3 before 1, and the second has a volume alone;
    // both must come back in their own cells with the absent fields still empty.
    m.patterns[0].rows[5] = {Event{.channel = 3, .note = 0x52, .instrument = 2, .volume = 40, .command = Cmd('H'), .param = 0x34},
                             Event{.channel = 1, .volume = 10}};
    m.patterns[0].rows[6] = {Event{.channel = 0, .note = tools::s3m::NOTE_CUT}};
    const auto loaded = Load(tools::s3m::Write(m));
    openmpt::module& mod = *loaded;
    using M = openmpt::module;
    // The high nibble is the octave and the low one the semitone: 0x52 gives 2 + 60 + 13 = 75.
    EXPECT_EQ(mod.get_pattern_row_channel_command(0, 5, 3, M::command_note), 0x2 + 12 * 5 + 13) << "D-5 in OpenMPT's numbering";
    EXPECT_EQ(mod.get_pattern_row_channel_command(0, 5, 3, M::command_instrument), 2);
    EXPECT_EQ(mod.get_pattern_row_channel_command(0, 5, 3, M::command_volume), 40);
    EXPECT_EQ(mod.format_pattern_row_channel_command(0, 5, 3, M::command_effect), "H");
    EXPECT_EQ(mod.get_pattern_row_channel_command(0, 5, 3, M::command_parameter), 0x34);
    EXPECT_EQ(mod.get_pattern_row_channel_command(0, 5, 1, M::command_volume), 10);
    EXPECT_EQ(mod.get_pattern_row_channel_command(0, 5, 1, M::command_note), 0);
    EXPECT_EQ(mod.format_pattern_row_channel_command(0, 6, 0, M::command_note), "^^^");
    EXPECT_EQ(mod.get_num_samples(), 2);
}

TEST(S3mWriter, RefusesWhatCannotBeStored) {
    Module m = tools::s3m::MakeTimingModule(2);
    // Each case changes one thing in a fresh copy of a valid module, so a refusal has a single
    // possible cause. Channel 4 is one past the four in use, and 33 channels are one more than the
    // format's 32.
    Module bad_channel = m;
    bad_channel.patterns[0].rows[1].push_back(Event{.channel = 4, .note = 0x40, .instrument = 1});
    EXPECT_TRUE(tools::s3m::Write(bad_channel).empty()) << "event on an unused channel";
    Module too_many = m;
    too_many.channels.assign(33, 0);
    EXPECT_TRUE(tools::s3m::Write(too_many).empty());
    Module long_orders = m;
    long_orders.orders.assign(257, 0);
    EXPECT_TRUE(tools::s3m::Write(long_orders).empty());
    // The module itself can be written, so it is the path that makes this return false.
    EXPECT_FALSE(tools::s3m::WriteFile(m, "/nonexistent-dir/x.s3m"));
}

TEST(S3mWriter, LoopedSampleSustains) {
    // A note on a looped sample keeps sounding to the end of the order; the
    // timing module's quiet square must be audible but far from full scale.
    const auto loaded = Load(tools::s3m::Write(tools::s3m::MakeTimingModule(1, 64, 6, 125)));
    openmpt::module& mod = *loaded;
    mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    std::vector<float> left(4800), right(4800);
    double late = 0;
    float peak = 0;
    for (int block = 0; block < 14; ++block) {  // 7 s of the 7.68 s pattern
        const size_t n = mod.read(48000, left.size(), left.data(), right.data());
        ASSERT_EQ(n, left.size());
        for (float v : left) peak = std::max(peak, std::fabs(v));
        // Summing the last block alone leaves the attack out: a 32-byte sample at its base rate of
        // 8363 Hz is over in about 4 ms unless it loops.
        if (block == 13)
            for (float v : left) late += std::fabs(v);
    }
    EXPECT_GT(late / left.size(), 1e-4);
    EXPECT_LT(peak, 0.25f);
}

}  // namespace
