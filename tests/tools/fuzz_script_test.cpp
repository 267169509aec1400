// scripts/fuzz.sh's arguments: a campaign of no time or of a length that is
// no number, and a FUZZ_CORES that is no count of cores, are refused before
// anything is built, and so is a FUZZ_RUNS that is no count; FUZZ_CORES sets
// the build's jobs as well as the workers. --plan says how the cores are
// shared and builds nothing.
#include <gtest/gtest.h>

#include <string>

#include "tool_test_util.h"

namespace {

std::string Script() { return std::string("bash '") + AFTERIMAGE_SOURCE_DIR + "/scripts/fuzz.sh'"; }

TEST(FuzzScript, RefusesLengthsAndCoreCountsThatAreNoNumbers) {
    // All but the first with --plan: were one let through, a campaign would
    // start on every core.
    for (const std::string args : {"0", "--plan 00", "--plan -5", "--plan abc", "--plan 1.5", "--plan 10 20",
                                   "--plan ''", "''"}) {
        const tooltest::RunResult r = tooltest::RunCommand(Script() + " " + args);
        EXPECT_EQ(r.code, 2) << args << "\n" << r.output;
        EXPECT_NE(r.output.find("fuzz.sh: the campaign's length must be a whole number of seconds"), std::string::npos)
            << args << "\n" << r.output;
    }
    for (const std::string cores : {"0", "x", "-2", "''"}) {
        const tooltest::RunResult r = tooltest::RunCommand("FUZZ_CORES=" + cores + " " + Script() + " --plan 5");
        EXPECT_EQ(r.code, 2) << cores << "\n" << r.output;
        EXPECT_NE(r.output.find("fuzz.sh: FUZZ_CORES must be a whole number of cores"), std::string::npos)
            << cores << "\n" << r.output;
    }
    for (const std::string runs : {"x", "-2", "1e6"}) {
        const tooltest::RunResult r = tooltest::RunCommand("FUZZ_RUNS=" + runs + " " + Script() + " --plan 5");
        EXPECT_EQ(r.code, 2) << runs << "\n" << r.output;
        EXPECT_NE(r.output.find("fuzz.sh: FUZZ_RUNS must be a whole number of executions"), std::string::npos)
            << runs << "\n" << r.output;
    }
}

TEST(FuzzScript, FuzzCoresSetsTheBuildAndTheWorkers) {
    const tooltest::RunResult r = tooltest::RunCommand("FUZZ_CORES=8 " + Script() + " --plan 60");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output,
              "build: 8 jobs\n"
              "fuzz_asc: 2 workers for 60 s\n"
              "fuzz_jpeg: 4 workers for 60 s\n"
              "fuzz_pcx: 2 workers for 60 s\n");
    const tooltest::RunResult capped = tooltest::RunCommand("FUZZ_CORES=1 FUZZ_RUNS=500 " + Script() + " --plan 9");
    EXPECT_EQ(capped.code, 0) << capped.output;
    EXPECT_EQ(capped.output,
              "build: 1 jobs\n"
              "fuzz_asc: 1 workers for 9 s or 500 executions\n"
              "fuzz_jpeg: 1 workers for 9 s or 500 executions\n"
              "fuzz_pcx: 1 workers for 9 s or 500 executions\n");
}

}  // namespace
