// Render, farm submit and preview turn their options into a plan through the
// same preparation: each bad input gets the same message and exit code from
// all three, and none of them writes anything or starts a server for it.
#include "cli/base/shell_words.h"
#include "synthetic_frames.h"
#include "tool_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <optional>

namespace cli_testing {
namespace {

// A table of BadInput rows is run through the commands, whose values are single bits so that a row
// can name a subset as a mask. The fixture fills a folder with two good frames and a few bad
// files, and run() builds a shell line from the command, the two passes and the row's arguments.
// The first command's stderr becomes the yardstick for the others, and a listing of the folder at
// the end shows that nothing was added. Two further tests go the other way: they give render and
// preview input that both accept, and stop the preview with an interrupt.
enum Command { RENDER = 1, FARM = 2, PREVIEW = 4, ALL = RENDER | FARM | PREVIEW };

// One row of the table. {dir} is replaced in the message and the environment value as well as in
// the arguments. The last two fields have defaults, so a row that sets commands must also spell
// out environment, as the read-only row does with nullptr.
struct BadInput {
    const char *what;
    std::vector<std::string> arguments; // after the two passes; {dir} is the folder
    int exitCode;
    const char *message; // a part of the whole message, which must be the same from each
    const char *environment = nullptr; // LENSMIST_MODULE, when set
    int commands = ALL;
};

class SameChecks : public ::testing::Test {
protected:
    // Creates frames 1 and 2, with depths 1 to 8 and 2 to 9 across the width, plus the files that
    // the rows refer to. The file list at the end of the first test names exactly these seven, so
    // a file added here must be added there.
    void SetUp() override {
        for (int frame = 1; frame <= 2; ++frame) {
            const SyntheticFrame pass =
                makeFrame(8, 6, [frame](int x, int) { return static_cast<float>(frame + x); });
            writeColorPng(folder_.file("color.000" + std::to_string(frame) + ".png"), pass);
            writeDepthExr(folder_.file("depth.000" + std::to_string(frame) + ".exr"), pass);
        }
        // The explicit length 8 keeps the zero bytes; built from the bare literal, the string
        // would end at the first of them. With the padding the file is 128 bytes long.
        writeFileText(folder_.file("lensmist.p"),
                      std::string("MZ\x90\0\3\0\0\0", 8) + std::string(120, '\0'));
        writeFileText(folder_.file("broken.json"), "{\"cameras\": [");
        writeFileText(folder_.file("out.0001.png"), "an earlier render");
        // Mode 0444 takes away write permission, which the read-only row relies on and which
        // --force has to overcome in the second test.
        chmod(folder_.file("out.0001.png").c_str(), 0444);
    }

    std::string substitute(std::string text) const {
        // The search starts from the beginning after each replacement and ends when no {dir} is
        // left, so the folder's own path must not contain that text. The 5 is the length of
        // "{dir}".
        for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
            text.replace(at, 5, folder_.path());
        return text;
    }

    // The command's run, ended after 60 s should it start a preview after all.
    ToolResult run(Command command, const std::vector<std::string> &arguments) const {
        std::vector<std::string> words{toolPath()};
        if (command == RENDER)
            words.push_back("render");
        // The farm needs words of its own: --print goes with a chunk size of 1, so the two frames
        // are not lumped together.
        if (command == FARM)
            words.insert(words.end(), {"farm", "submit", "--chunk", "1", "--print"});
        if (command == PREVIEW)
            words.push_back("preview");
        // One pass is named with #### and the other with %04d, so both spellings are in use in
        // each run.
        words.insert(words.end(), {folder_.file("color.####.png"), folder_.file("depth.%04d.exr")});
        for (const std::string &argument : arguments)
            words.push_back(substitute(argument));
        // exec puts timeout in the place of the shell. A command still running after 60 seconds is
        // ended with status 124, which matches no exit code in the table, so a preview that starts
        // by mistake fails the test and does not hang it.
        std::string script = "exec timeout 60";
        // Quoting each word lets spaces and shell characters in paths or values reach the tool
        // unchanged.
        for (const std::string &word : words)
            script += " " + cli::shellQuoted(word);
        return runShell(script, folder_.path());
    }

    TempFolder folder_;
};

TEST_F(SameChecks, EachBadInputGetsTheSameMessageAndExitCodeFromRenderFarmAndPreview) {
    const std::vector<std::string> frames{"--frames", "1-2", "-o", "{dir}/new.####.png"};
    // Puts the good frame range and output in front of a row's own arguments, so that the row
    // shows just its fault. Rows that test the range or the output write out the full list.
    const auto with = [&frames](std::vector<std::string> more) {
        more.insert(more.begin(), frames.begin(), frames.end());
        return more;
    };
    // Exit code 2 stands for a bad option or combination, 3 for an input file, 4 for the module
    // and 5 for the output. Some rows also fix the order of checks: the focus given twice names
    // broken.json but expects 2, so the conflict must be reported before the scene is parsed.
    const BadInput cases[] = {
        {"the host's plug-in as the module", with({"--module", "{dir}/lensmist.p"}), 4,
         "{dir}/lensmist.p is a 32-bit Windows library: the plug-in for the host (Lightwave)"},
        {"a missing module named by LENSMIST_MODULE", with({"--engine", "module"}), 4,
         "module file not found: {dir}/none.so (the path was set by the environment variable "
         "LENSMIST_MODULE); name the module file with --module FILE or LENSMIST_MODULE",
         "{dir}/none.so"},
        {"a missing frame of the color pass",
         {"--frames", "1-3", "-o", "{dir}/new.####.png"},
         3,
         "the color file {dir}/color.0003.png does not exist"},
        {"a blur that is not whole", with({"--blur", "2.5"}), 2,
         "--blur: \"2.5\": it needs a whole number (the largest box radius in pixels)"},
        {"a negative blur", with({"--blur", "-1"}), 2, "--blur: \"-1\": it needs 0 or more"},
        {"a negative focus area", with({"--focus-area", "-0.5"}), 2,
         "--focus-area: \"-0.5\": it needs 0 or more"},
        {"a NaN focus area", with({"--focus-area", "nan"}), 2,
         "--focus-area: \"nan\": it needs a finite number"},
        {"an infinite depth", with({"--near-depth", "inf"}), 2,
         "--near-depth must be a finite number"},
        {"a focus given twice",
         with({"--scene", "{dir}/broken.json", "--near", "Ball", "--near-depth", "3"}), 2,
         "give the near focus by --near or by --near-depth, not both"},
        {"a name without a scene", with({"--far", "Ball"}), 2,
         "--near and --far name objects of a scene: give --scene FILE"},
        {"a scene that is not JSON", with({"--scene", "{dir}/broken.json"}), 3, "broken.json"},
        {"a missing settings file", with({"--settings", "{dir}/none.lws"}), 3,
         "the settings file {dir}/none.lws does not exist"},
        {"an output that is an input",
         {"--frames", "1-2", "-o", "{dir}/color.####.png"},
         2,
         "the output {dir}/color.0001.png would replace the input {dir}/color.0001.png"},
        {"an output in no folder",
         {"--frames", "1-2", "-o", "{dir}/nowhere/new.####.png"},
         5,
         "nowhere"},
        {"an output without a frame number",
         {"--frames", "1-2", "-o", "{dir}/new.png"},
         2,
         "the output \"{dir}/new.png\" needs a frame number (#### or %04d) with --frames"},
        {"a frame range backwards", {"--frames", "2-1", "-o", "{dir}/new.####.png"}, 2, "2-1"},
        {"an unknown engine", with({"--engine", "fast"}), 2,
         "--engine must be module or direct, not \"fast\""},
        {"--module with the direct engine",
         with({"--engine", "direct", "--module", "{dir}/lensmist.p"}), 2,
         "--module cannot be used with --engine direct"},
        // A farm's tasks leave a written frame alone, read-only or not.
        {"a read-only output without --force",
         {"--frames", "1-2", "-o", "{dir}/out.####.png"},
         5,
         "{dir}/out.0001.png is read-only; give --force to replace it",
         nullptr,
         RENDER | PREVIEW},
    };
    for (const BadInput &c : cases) {
        SCOPED_TRACE(c.what);
        // The variable is set before the commands run and its holder ends with the row, so a
        // module path from one row does not reach the next.
        std::optional<ScopedEnvironment> environment;
        if (c.environment != nullptr)
            environment.emplace("LENSMIST_MODULE", substitute(c.environment));
        // Empty again for each row; the first command that runs fills it. Render takes part in all
        // rows and comes first, which is why the failure text below can speak of render's message.
        std::optional<ToolResult> first;
        for (const Command command : {RENDER, FARM, PREVIEW}) {
            // The read-only row has the mask 1 | 4 = 5, and 5 & 2 is 0, so the farm is skipped
            // there.
            if ((c.commands & command) == 0)
                continue;
            SCOPED_TRACE(command == RENDER ? "render"
                         : command == FARM ? "farm submit"
                                           : "preview");
            const ToolResult result = run(command, c.arguments);
            EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
            // This looks for the known part of the message with {dir} filled in; the comparison
            // with the first result below then covers the complete text.
            EXPECT_NE(result.err.find(substitute(c.message)), std::string::npos) << result.err;
            EXPECT_EQ(result.out, "") << "nothing printed, no address, no batch script";
            if (!first)
                first = result;
            else
                EXPECT_EQ(result.err, first->err) << "the message differs from render's";
        }
    }
    // Nothing written by any of them.
    EXPECT_EQ(folder_.entries(),
              (std::vector<std::string>{"broken.json", "color.0001.png", "color.0002.png",
                                        "depth.0001.exr", "depth.0002.exr", "lensmist.p",
                                        "out.0001.png"}));
}

TEST_F(SameChecks, ThePreviewTakesWhatRenderTakesForTheSameFrame) {
    // --force: the read-only output refused above is taken by both.
    const std::vector<std::string> arguments{"--frames",     "1-2",
                                             "--near-depth", "3",
                                             "--far-depth",  "5",
                                             "--focus-area", "0.5",
                                             "--blur",       "2",
                                             "--no-fields",  "--force",
                                             "-o",           "{dir}/out.####.png"};
    const ToolResult render = run(RENDER, arguments);
    EXPECT_EQ(render.exitCode, 0) << render.err;
    // Render has just replaced the file, so it is made read-only again to give the preview the
    // same obstacle that render had.
    chmod(folder_.file("out.0001.png").c_str(), 0444);
    // The preview starts where it would have refused; Ctrl-C ends it.
    std::vector<std::string> words{"preview", folder_.file("color.####.png"),
                                   folder_.file("depth.%04d.exr"), "--frame", "2"};
    for (const std::string &argument : arguments)
        words.push_back(substitute(argument));
    TerminalRun preview(words);
    EXPECT_TRUE(
        preview.waitFor("lensmist preview: http://127\\.0\\.0\\.1:", std::chrono::seconds(60)));
    // SIGINT is the signal that Ctrl-C sends. A process killed by it would not report exit code 0,
    // so the check below also requires that the preview handles it and ends by itself.
    preview.sendSignal(SIGINT);
    const ToolResult stopped = preview.finish(std::chrono::seconds(60));
    EXPECT_EQ(stopped.exitCode, 0) << stopped.out;
    EXPECT_NE(stopped.out.find("lensmist preview: stopped"), std::string::npos) << stopped.out;
}

TEST_F(SameChecks, ThePreviewWarnsOfASettingsFileAsRenderDoes) {
    // The values nan and -3 are refused with exit code 2 when they come as flags. From a settings
    // file they must lead to warnings, and the render has to succeed.
    writeFileText(folder_.file("odd.txt"), " 1.000000\n nan\n -3.000000\nBall\nBall\n");
    const std::vector<std::string> arguments{"--frames",      "1-2", "--settings",
                                             "{dir}/odd.txt", "-o",  "{dir}/new.####.png"};
    const ToolResult render = run(RENDER, arguments);
    ASSERT_EQ(render.exitCode, 0) << render.err;
    std::vector<std::string> settingsWarnings;
    // Walks through stderr line by line and keeps the lines that mention the settings file. A
    // search that finds nothing returns npos, which is larger than any line end, so such lines are
    // passed over.
    for (size_t at = 0, end; (end = render.err.find('\n', at)) != std::string::npos; at = end + 1)
        if (render.err.find("odd.txt", at) < end)
            settingsWarnings.push_back(render.err.substr(at, end - at));
    // Without this count an empty list would let the loop at the end pass with nothing compared.
    ASSERT_EQ(settingsWarnings.size(), 2u) << render.err; // the NaN area, the negative blur

    std::vector<std::string> words{"preview", folder_.file("color.####.png"),
                                   folder_.file("depth.%04d.exr")};
    for (const std::string &argument : arguments)
        words.push_back(substitute(argument));
    TerminalRun preview(words);
    // The preview must get as far as its address before it is interrupted; stopped earlier, it
    // might not have printed the warnings yet.
    EXPECT_TRUE(preview.waitFor("lensmist preview: http", std::chrono::seconds(60)));
    preview.sendSignal(SIGINT);
    const ToolResult stopped = preview.finish(std::chrono::seconds(60));
    for (const std::string &warning : settingsWarnings)
        EXPECT_NE(stopped.out.find(warning), std::string::npos) << warning << "\n" << stopped.out;
}

} // namespace
} // namespace cli_testing
