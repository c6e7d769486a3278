// `lensmist info` loads the module and tells what it holds.
#include "tool_runner.h"

#include <gtest/gtest.h>

namespace cli_testing {
namespace {

// The pieces may stand anywhere in the report, in any order. Those that end in a newline also fix
// where the value ends: a depth of 0.5 would not match.
TEST(Info, ListsServersAndANewInstance) {
    const ToolResult run = runTool({"info"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char *line :
         {"Servers (2):", "1. ImageFilterHandler \"Lensmist\"",
          "2. ImageFilterInterface \"Lensmist\"", "its start-up answered 4",
          "Near focus object:    none", "Far focus object:     none", "Depth of focus area:  0\n",
          "Amount of blur:       3 pixels", "extra buffers read:   depth\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

TEST(Info, VersionIsTheModulesVersion) {
    const ToolResult run = runTool({"--version"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The whole output is compared, so nothing may be printed beside the version.
    EXPECT_EQ(run.out, "lensmist 1.0.0.1\n");
}

} // namespace
} // namespace cli_testing
