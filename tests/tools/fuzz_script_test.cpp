// scripts/fuzz.sh's arguments: a campaign of no time or of a length that is
// no number, and a FUZZ_CORES that is no count of cores, are refused before
// anything is built, and so is a FUZZ_RUNS that is no count; FUZZ_CORES sets
// the build's jobs as well as the workers. --plan says how the cores are
// shared and builds nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_test_util.h"

namespace {

std::string Script() { return std::string("bash '") + AFTERIMAGE_SOURCE_DIR + "/scripts/fuzz.sh'"; }

TEST(FuzzScript, RefusesLengthsAndCoreCountsThatAreNoNumbers) {
    struct Case {
        std::string env, args, message;
    };
    const std::string length = "fuzz.sh: the campaign's length must be a whole number of seconds";
    const std::string cores = "fuzz.sh: FUZZ_CORES must be a whole number of cores";
    const std::string runs = "fuzz.sh: FUZZ_RUNS must be a whole number of executions";
    // All but two with --plan: were one let through, a campaign would start
    // on every core.
    std::vector<Case> cases = {{"", "0", length}, {"", "''", length}};
    for (const char* args : {"00", "-5", "abc", "1.5", "10 20", "''"}) cases.push_back({"", std::string("--plan ") + args, length});
    for (const char* value : {"0", "x", "-2", "''"}) cases.push_back({std::string("FUZZ_CORES=") + value, "--plan 5", cores});
    for (const char* value : {"x", "-2", "1e6"}) cases.push_back({std::string("FUZZ_RUNS=") + value, "--plan 5", runs});
    for (const Case& c : cases) {
        const std::string command = c.env + " " + Script() + " " + c.args;
        const tooltest::RunResult r = tooltest::RunCommand(command);
        EXPECT_EQ(r.code, 2) << command << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << command << "\n" << r.output;
    }
}

TEST(FuzzScript, FuzzCoresSetsTheBuildAndTheWorkers) {
    const struct {
        std::string env, args, plan;
    } cases[] = {
        {"FUZZ_CORES=8", "--plan 60",
         "build: 8 jobs\n"
         "fuzz_asc: 2 workers for 60 s\n"
         "fuzz_jpeg: 4 workers for 60 s\n"
         "fuzz_pcx: 2 workers for 60 s\n"},
        {"FUZZ_CORES=1 FUZZ_RUNS=500", "--plan 9",
         "build: 1 jobs\n"
         "fuzz_asc: 1 workers for 9 s or 500 executions\n"
         "fuzz_jpeg: 1 workers for 9 s or 500 executions\n"
         "fuzz_pcx: 1 workers for 9 s or 500 executions\n"},
    };
    for (const auto& c : cases) {
        const tooltest::RunResult r = tooltest::RunCommand(c.env + " " + Script() + " " + c.args);
        EXPECT_EQ(r.code, 0) << c.env << "\n" << r.output;
        EXPECT_EQ(r.output, c.plan) << c.env;
    }
}

}  // namespace
