// Ctrl-C during a render stops the module through its progress monitor and
// leaves no file; the progress bar shows on a terminal and nowhere else.
#include "synthetic_frames.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace cli_testing {
namespace {

using namespace std::chrono_literals;

// A frame whose every pixel lies in front of the near depth gets the full
// radius: slow enough to be interrupted mid-pass, in each of its four bands.
class SlowFrame : public ::testing::Test {
protected:
    // The depth function ignores its coordinates, so every pixel lies at depth 1, far in front of
    // the --near-depth 50 in renderArguments. The height of 700 returns in the "rows N/700"
    // patterns of the tests; change them together.
    void SetUp() override {
        const SyntheticFrame frame = makeFrame(900, 700, [](int, int) { return 1.0f; });
        writeColorPng(folder_.file("color.png"), frame);
        writeDepthExr(folder_.file("depth.exr"), frame);
    }
    // Builds the words and runs nothing. The engine is named outright because these tests are
    // about stopping the module, and out.png goes into folder_ so that a leftover of it would show
    // in entries().
    std::vector<std::string> renderArguments() const {
        return {"render",
                folder_.file("color.png"),
                folder_.file("depth.exr"),
                "-o",
                folder_.file("out.png"),
                "--near-depth",
                "50",
                "--blur",
                "40",
                "-j",
                "4",
                "--engine",
                "module"};
    }
    // GoogleTest makes a new fixture object for each test, so no test sees files that another one
    // left.
    TempFolder folder_;
};

TEST_F(SlowFrame, CtrlCStopsThePassThroughTheMonitorAndLeavesNoFile) {
    // Taken after SetUp, so it holds just the two inputs. Comparing the whole listing at the end
    // also catches a temporary file of unknown name, which a check for out.png alone would miss.
    const std::vector<std::string> before = folder_.entries();
    TerminalRun run(renderArguments());
    // The first digit must be 1 to 9, so "rows 0/700" does not match but "rows 12/700" does. The
    // signal therefore goes out once the module has finished some rows, and the ASSERT ends the
    // test if that never happens.
    ASSERT_TRUE(run.waitFor(R"(rows [1-9][0-9]*/700)", 60s))
        << "the progress bar should show rows done";
    run.sendSignal(SIGINT);
    const ToolResult result = run.finish(60s);

    // A signal number of 0 means that the tool handled Ctrl-C and exited by itself. The exit code
    // follows the shell convention of 128 plus the signal: 128 + 2 = 130 for SIGINT.
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitCode, 130) << result.out;
    // The expected text breaks off after "with " because what follows depends on how far the pass
    // had come when the signal arrived.
    EXPECT_NE(result.out.find("lensmist: error: interrupted (Ctrl-C): 0 of 1 frames were "
                              "written; the module stopped the pass of the frame with "),
              std::string::npos)
        << result.out;
    EXPECT_EQ(folder_.entries(), before) << "neither the output nor a temporary file may remain";
}

// Same course as the Ctrl-C test with the other stop signal: SIGTERM is 15, so the exit code is
// 128 + 15 = 143, and the message must speak of termination.
TEST_F(SlowFrame, TermSignalAlsoStopsCleanly) {
    const std::vector<std::string> before = folder_.entries();
    TerminalRun run(renderArguments());
    ASSERT_TRUE(run.waitFor(R"(rows [1-9][0-9]*/700)", 60s));
    run.sendSignal(SIGTERM);
    const ToolResult result = run.finish(60s);
    EXPECT_EQ(result.exitCode, 143) << result.out;
    EXPECT_NE(result.out.find("terminated"), std::string::npos) << result.out;
    EXPECT_EQ(folder_.entries(), before);
}

// A pass of about a trillion samples: the tool says beforehand how long the
// module will take and that the direct engine gives the same pixels.
TEST(LongPass, IsAnnouncedBeforeItStartsAndStopsAtCtrlC) {
    TempFolder folder;
    const SyntheticFrame frame = makeFrame(2000, 1500, [](int, int) { return 1.0f; });
    writeColorPng(folder.file("color.png"), frame);
    writeDepthExr(folder.file("depth.exr"), frame);
    // The two jobs asked for here are the "(2 bands)" in the note awaited below, so the two
    // numbers must change together.
    TerminalRun run({"render", folder.file("color.png"), folder.file("depth.exr"), "-o",
                     folder.file("out.png"), "--near-depth", "50", "--blur", "150", "-j", "2",
                     "--engine", "module"});
    // The time depends on the machine, so the pattern takes any number in minutes or hours; an
    // estimate in seconds would fail. The escaped parentheses stand for themselves, the plain ones
    // only group.
    ASSERT_TRUE(run.waitFor(R"(note: the module will take about [0-9.]+ (minutes|hours) on the )"
                            R"(frame \(2 bands\); --engine direct gives the same pixels)",
                            60s));
    // Sent as soon as the note appears, perhaps before a row is done. That is why only the exit
    // code and the missing output are checked below, and no count of finished work.
    run.sendSignal(SIGINT);
    const ToolResult result = run.finish(60s);
    EXPECT_EQ(result.exitCode, 130) << result.out;
    EXPECT_FALSE(fileExists(folder.file("out.png")));
}

// Three slow frames rendered at once.
class SlowSequence : public ::testing::Test {
protected:
    // The numbers in the names are what "%d" becomes for --frames 1-3: frame 2 reads c.2.png and
    // d.2.exr. All frames share one picture, so they take about equally long.
    void SetUp() override {
        const SyntheticFrame frame = makeFrame(900, 700, [](int, int) { return 1.0f; });
        for (const char *number : {"1", "2", "3"}) {
            writeColorPng(folder_.file(std::string("c.") + number + ".png"), frame);
            writeDepthExr(folder_.file(std::string("d.") + number + ".exr"), frame);
        }
    }
    // Three jobs for three frames: the interrupt test expects all of them to be in flight at the
    // same moment, and a frame still waiting for a job could not be named as such.
    std::vector<std::string> renderArguments() const {
        return {"render",
                folder_.file("c.%d.png"),
                folder_.file("d.%d.exr"),
                "-o",
                folder_.file("out.%d.png"),
                "--near-depth",
                "50",
                "--blur",
                "40",
                "--frames",
                "1-3",
                "-j",
                "3",
                "--engine",
                "module"};
    }
    TempFolder folder_;
};

TEST_F(SlowSequence, AnInterruptNamesEveryFrameInFlight) {
    const std::vector<std::string> before = folder_.entries();
    TerminalRun run(renderArguments());
    // Matches 1% to 99%: the leading space and the nonzero first digit rule out 0%, and at most
    // two digits rule out 100%. "frames 0/3" makes sure that no frame was finished when the bar
    // was drawn, which the "0 of 3 frames were written" below relies on.
    ASSERT_TRUE(run.waitFor(R"( [1-9][0-9]?%  frames 0/3)", 60s));
    run.sendSignal(SIGINT);
    const ToolResult result = run.finish(60s);
    EXPECT_EQ(result.exitCode, 130) << result.out;
    EXPECT_NE(result.out.find("interrupted (Ctrl-C): 0 of 3 frames were written; in flight and "
                              "not written: frame 1 ("),
              std::string::npos)
        << result.out;
    // What stands in each parenthesis varies from run to run, so the list is checked in pieces.
    // The separators in the pieces, a comma and then "and", still pin down its wording.
    for (const char *frame : {"frame 1 (", ", frame 2 (", " and frame 3 ("})
        EXPECT_NE(result.out.find(frame), std::string::npos) << frame << "\n" << result.out;
    EXPECT_EQ(folder_.entries(), before);
}

// A second signal ends the tool at once, without waiting for the module.
TEST_F(SlowSequence, ASecondSignalStopsAtOnceAndSaysWhatIsLeft) {
    const std::vector<std::string> before = folder_.entries();
    TerminalRun run(renderArguments());
    ASSERT_TRUE(run.waitFor(R"( [1-9][0-9]?%  frames 0/3)", 60s));
    // Two different signals, so that the second cannot merge into the first;
    // the second only once the first was taken, since two signals pending at
    // once may reach two threads and be handled in either order.
    run.sendSignal(SIGINT);
    // Without this wait the two signals could be taken in the opposite order, and the exit code
    // checked below would then be that of SIGINT.
    ASSERT_TRUE(run.waitUntilTaken(SIGINT, 10s));
    run.sendSignal(SIGTERM);
    const ToolResult result = run.finish(60s);
    // Even the abrupt end is an exit by the tool itself, not a death by signal. Its code comes
    // from the second signal, 128 + 15 = 143, where the first alone would have given 130.
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.out;
    EXPECT_NE(result.out.find("lensmist: stopped at once (second signal): 0 of 3 frames were "
                              "written and stay; the frames in flight were dropped unfinished "
                              "and left no files"),
              std::string::npos)
        << result.out;
    // Stopping at once does not excuse leftovers: temporary files of the three dropped frames must
    // be gone too.
    EXPECT_EQ(folder_.entries(), before);
}

// Small enough to run to its end, for checks on what a normal render prints.
class SmallFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // Depth grows from 0 at the left edge to 7.8 in column 39 and reaches the --near-depth of
        // 3 at column 15, so the frame has pixels on both sides of it.
        const SyntheticFrame frame = makeFrame(40, 30, [](int x, int) { return 0.2f * x; });
        writeColorPng(folder_.file("color.png"), frame);
        writeDepthExr(folder_.file("depth.exr"), frame);
    }
    // The quiet and the normal run differ in this one flag, so any difference in what they print
    // is due to it.
    std::vector<std::string> renderArguments(bool quiet) const {
        std::vector<std::string> arguments{"render",
                                           folder_.file("color.png"),
                                           folder_.file("depth.exr"),
                                           "-o",
                                           folder_.file("out.png"),
                                           "--near-depth",
                                           "3",
                                           "-j",
                                           "1",
                                           "--engine",
                                           "module"};
        if (quiet)
            arguments.push_back("--quiet");
        return arguments;
    }
    TempFolder folder_;
};

TEST_F(SmallFrame, ProgressBarOnATerminalOnly) {
    TerminalRun terminal(renderArguments(false));
    const ToolResult shown = terminal.finish(60s);
    ASSERT_EQ(shown.exitCode, 0) << shown.out;
    EXPECT_NE(shown.out.find("100%"), std::string::npos) << shown.out;
    // Carriage return, then the terminal sequence that erases to the end of the line.
    EXPECT_NE(shown.out.find("\r\033[K"), std::string::npos) << "the bar is cleared at the end";
    EXPECT_NE(shown.out.find("wrote " + folder_.file("out.png")), std::string::npos);

    // Still on a terminal, where the bar would otherwise show; --quiet must also silence the
    // "wrote" line, hence the comparison with empty output.
    TerminalRun quiet(renderArguments(true));
    const ToolResult silent = quiet.finish(60s);
    ASSERT_EQ(silent.exitCode, 0) << silent.out;
    EXPECT_EQ(silent.out, "");

    // The same words as in the first run, but through pipes. Both streams are compared whole, so a
    // single stray character of the bar fails the test.
    const ToolResult piped = runTool(renderArguments(false));
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out, "wrote " + folder_.file("out.png") + " (module engine)\n");
}

} // namespace
} // namespace cli_testing
