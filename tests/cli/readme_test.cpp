// The README's examples run as written in a fresh clone, and the help tells
// what the README tells.
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace cli_testing {
namespace {

std::string readmeText() {
    return readFileText(samplesPath("../README.md"));
}

// The first indented block after `heading`, as one script: comments and the
// line continuations kept, as a shell reads them.
std::string firstExampleBlock(const std::string &readme, const std::string &heading) {
    std::istringstream lines(readme.substr(readme.find(heading)));
    std::string line, script;
    bool inBlock = false;
    while (std::getline(lines, line)) {
        const bool indented = line.rfind("    ", 0) == 0;
        if (indented) {
            inBlock = true;
            script += line.substr(4) + "\n";
        } else if (inBlock && !line.empty()) {
            break;
        }
    }
    return script;
}

TEST(Readme, ToolExamplesRunAsWrittenInAFreshClone) {
    const std::string script = firstExampleBlock(readmeText(), "## The lensmist tool");
    ASSERT_NE(script.find("$T render"), std::string::npos) << script;

    // A fresh clone after `make native`: the samples and the built tool, no out/.
    TempFolder clone;
    namespace fs = std::filesystem;
    fs::create_symlink(samplesPath(""), clone.file("samples"));
    fs::create_directories(clone.file("build/native"));
    fs::create_directory_symlink(fs::path(toolPath()).parent_path(),
                                 clone.file("build/native/bin"));

    const ToolResult run = runShell("set -e\n" + script, clone.path());
    EXPECT_EQ(run.exitCode, 0) << run.err << "\n" << script;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    for (const char *written :
         {"out/still.png", "out/still-map.png", "out/ml.png", "out/seq.0001.png",
          "out/seq.0012.png", "out/settings.png", "out/lensmist.lws"})
        EXPECT_TRUE(fileExists(clone.file(written))) << written;
}

TEST(Readme, RenderHelpTellsWhatTheReadmeTells) {
    ToolResult help = runTool({"render", "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    std::replace(help.out.begin(), help.out.end(), '\n', ' ');
    const std::string readme = readmeText();
    for (const char *both : {"LENSMIST_MODULE", "####", "%04d", "%d", "%4d", "%%"}) {
        EXPECT_NE(help.out.find(both), std::string::npos) << both;
        EXPECT_NE(readme.find(both), std::string::npos) << both;
    }
    for (const char *told : {"--end alone", "regardless of letter case",
                             "A second Ctrl-C stops the tool at once", "padded with spaces"})
        EXPECT_NE(help.out.find(told), std::string::npos) << told << "\n" << help.out;
}

TEST(Readme, InfoExplainsWhatItPrints) {
    const ToolResult info = runTool({"info"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    for (const char *told : {"the host loads a module only with descriptor version 2 and machine "
                             "code 0x300",
                             "the start-up answer is the number the module's start-up function"})
        EXPECT_NE(info.out.find(told), std::string::npos) << told << "\n" << info.out;
    const ToolResult help = runTool({"info", "--help"});
    EXPECT_NE(help.out.find("the machine code the host checks"), std::string::npos) << help.out;
}

} // namespace
} // namespace cli_testing
