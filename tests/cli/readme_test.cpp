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

// The first indented block after `heading` that runs the tool ($T), as one
// script: comments and the line continuations kept, as a shell reads them.
std::string firstExampleBlock(const std::string &readme, const std::string &heading) {
    // The heading must be in the text: substr throws when find gives npos. The search runs from
    // there to the end of the text and does not stop at the next heading.
    std::istringstream lines(readme.substr(readme.find(heading)));
    std::string line, block;
    while (std::getline(lines, line)) {
        // Four spaces mark an indented line and are cut off; deeper indentation stays in the
        // script. An empty line neither joins nor ends a block, so examples parted only by empty
        // lines become one script.
        if (line.rfind("    ", 0) == 0) {
            block += line.substr(4) + "\n";
        } else if (!block.empty() && !line.empty()) {
            // Unindented text ends the block. One that never uses the tool is dropped and the
            // search goes on with the next.
            if (block.find("$T ") != std::string::npos)
                return block;
            block.clear();
        }
    }
    // Reached when the text ends inside a block or after the last one. The result may be empty or
    // lack the tool, so callers check for the command they expect before running it.
    return block;
}

const std::vector<std::string> SETTINGS_SAMPLES = {"lensmist-binary.settings",
                                                   "lensmist-text.settings"};

// A fresh clone after `make native`: the samples and the built tool, no out/.
// The settings samples are copies, since their example writes them anew.
void makeFreshClone(const TempFolder &clone) {
    namespace fs = std::filesystem;
    fs::create_directories(clone.file("samples/settings"));
    // These folders are links to the real samples, so whatever a script wrote into them would
    // change the originals.
    for (const char *folder : {"still", "sequence", "ocio"})
        fs::create_directory_symlink(samplesPath(folder), clone.file("samples/") + folder);
    for (const std::string &name : SETTINGS_SAMPLES)
        fs::copy_file(samplesPath("settings/" + name), clone.file("samples/settings/" + name));
    fs::create_directories(clone.file("build/native"));
    // The whole folder of the tool is linked, not just the program, so files beside it are found
    // in the clone as well.
    fs::create_directory_symlink(fs::path(toolPath()).parent_path(),
                                 clone.file("build/native/bin"));
}

TEST(Readme, ToolExamplesRunAsWrittenInAFreshClone) {
    const std::string readme = readmeText();
    const std::string tool = firstExampleBlock(readme, "## The lensmist tool");
    const std::string settings = firstExampleBlock(readme, "## Settings files");
    // Stops here if the README's blocks have moved, before some other block is run as a script.
    ASSERT_NE(tool.find("$T render"), std::string::npos) << tool;
    ASSERT_NE(settings.find("$T settings write samples/settings/"), std::string::npos) << settings;

    TempFolder clone;
    makeFreshClone(clone);
    const std::vector<std::string> &samples = SETTINGS_SAMPLES;

    // Both blocks run in one shell, so a variable set in the first is still there in the second.
    // With set -e the first command that fails ends the script and gives its exit code.
    const std::string script = "set -e\n" + tool + settings;
    const ToolResult run = runShell(script, clone.path());
    EXPECT_EQ(run.exitCode, 0) << run.err << "\n" << script;
    // A warning need not change the exit code, so the error text is searched as well.
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    for (const char *written :
         {"out/still.png", "out/still-map.png", "out/ml.png", "out/map.jpg", "out/aces.exr",
          "out/seq.0001.png", "out/seq.0012.png", "out/settings.png", "out/lensmist.settings"})
        EXPECT_TRUE(fileExists(clone.file(written))) << written;
    // The script has written the copies in the clone anew; they must equal the originals byte for
    // byte.
    for (const std::string &name : samples)
        EXPECT_EQ(readFileText(clone.file("samples/settings/" + name)),
                  readFileText(samplesPath("settings/" + name)))
            << name << " is not what its README example writes";
}

TEST(Readme, PreviewExampleStartsAsWrittenInAFreshClone) {
    const std::string preview =
        firstExampleBlock(readmeText(), "## The preview: tuning the focus by looking");
    ASSERT_NE(preview.find("$T preview"), std::string::npos) << preview;
    TempFolder clone;
    makeFreshClone(clone);
    // $T runs the preview until it prints its address, then stops it as Ctrl-C does.
    const std::string script = R"(set -e
untilServing() {
    "$@" > preview.out 2>&1 &
    pid=$!
    for i in $(seq 600); do
        grep -q 'http://127.0.0.1:' preview.out && break
        kill -0 $pid 2> /dev/null || break
        sleep 0.1
    done
    kill -INT $pid 2> /dev/null || true
    wait $pid || true
    cat preview.out
}
T="untilServing build/native/bin/lensmist"
)" + preview;
    // The shell splits $T into the function's name and the tool's path, so the function gets the
    // whole command as its arguments. It polls up to 600 times, 0.1 s apart, about a minute, and
    // leaves early if the preview has ended. The "|| true" parts keep set -e from ending the
    // script at the stop, so the exit code says nothing about the preview itself.
    const ToolResult run = runShell(script, clone.path());
    EXPECT_EQ(run.exitCode, 0) << run.err << "\n" << script;
    // The script prints what the preview wrote, so the address in it is the proof that serving
    // began.
    EXPECT_NE(run.out.find("http://127.0.0.1:"), std::string::npos) << run.out;
}

TEST(Readme, RenderHelpTellsWhatTheReadmeTells) {
    ToolResult help = runTool({"render", "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    // The help is wrapped into lines, and a phrase may be broken across two. With spaces for
    // newlines it is found in one piece.
    std::replace(help.out.begin(), help.out.end(), '\n', ' ');
    const std::string readme = readmeText();
    // These must stand literally in both texts; the phrases further down are looked for in the
    // help alone.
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
    // Adjacent literals join, so this list holds two phrases. The output is searched as printed,
    // without joining lines, so each phrase must stand on one line.
    for (const char *told : {"the host loads a module only with descriptor version 2 and machine "
                             "code 0x300",
                             "the start-up answer is the number the module's start-up function"})
        EXPECT_NE(info.out.find(told), std::string::npos) << told << "\n" << info.out;
    const ToolResult help = runTool({"info", "--help"});
    EXPECT_NE(help.out.find("the machine code the host checks"), std::string::npos) << help.out;
}

} // namespace
} // namespace cli_testing
