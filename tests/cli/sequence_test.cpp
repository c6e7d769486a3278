// The sample sequence: frames in parallel give the same bytes as one at a
// time, #### and %04d name the same files, and each frame is the harness's
// pass at its own time, with the focus object walking.
#include "synthetic_frames.h"
#include "tool_runner.h"

#include "cli/image/image_io.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace cli_testing {
namespace {

// The tests run render over frame ranges and check the files it leaves: their bytes, their names
// and what remains after a failure. numbered() turns a pattern into the name of one frame by using
// it as a printf format, so it has to hold one integer conversion; names written with #### are
// therefore looked up by their %04d spelling. sequenceArguments() puts the job count behind the
// options of the sample sequence, which three of the tests share. The other two make small inputs
// of their own, since they need a broken frame or unusual frame numbers.
std::string numbered(const std::string &pattern, int frame) {
    char text[512];
    std::snprintf(text, sizeof text, pattern.c_str(), frame);
    return text;
}

std::vector<std::string> sequenceArguments(const std::string &output, const std::string &jobs,
                                           const std::string &frames) {
    std::vector<std::string> words = {"render"};
    for (const std::string &word : sampleSequenceOptions(output, frames))
        words.push_back(word);
    words.insert(words.end(), {"-j", jobs});
    return words;
}

TEST(Sequence, ParallelFramesGiveTheSameBytesAsOneAtATime) {
    TempFolder folder;
    // The serial run names its output with #### and the parallel one with %04d, so the reads below
    // also prove that both patterns lead to the same numbers.
    const ToolResult serial =
        runTool(sequenceArguments(folder.file("serial.####.png"), "1", "1-12"));
    ASSERT_EQ(serial.exitCode, 0) << serial.err;
    const ToolResult parallel =
        runTool(sequenceArguments(folder.file("parallel.%04d.png"), "4", "1-12"));
    ASSERT_EQ(parallel.exitCode, 0) << parallel.err;

    std::vector<std::string> frames;
    for (int frame = 1; frame <= 12; ++frame) {
        SCOPED_TRACE(frame);
        const std::string a = readFileText(numbered(folder.file("serial.%04d.png"), frame));
        const std::string b = readFileText(numbered(folder.file("parallel.%04d.png"), frame));
        // Two empty strings would compare equal, so an empty file has to fail before the
        // comparison.
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a, b);
        frames.push_back(a);
    }
    // The sequence must change from its first to its last frame; twelve copies of one picture
    // would satisfy the comparisons above.
    EXPECT_NE(frames[0], frames[11]);
    // Twelve files from each run and nothing else, so a leftover temporary file would show up
    // here.
    EXPECT_EQ(folder.entries().size(), 24u);
}

TEST(Sequence, EachFrameIsThePassAtItsOwnTime) {
    TempFolder folder;
    const ToolResult run = runTool(sequenceArguments(folder.file("out.####.png"), "2", "6-8"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"out.0006.png", "out.0007.png", "out.0008.png"}));

    for (int frame = 6; frame <= 8; ++frame) {
        SCOPED_TRACE(frame);
        SyntheticFrame input;
        const cli::image::RgbaImage color =
            cli::image::readColor(numbered(samplesPath("sequence/color.%04d.png"), frame));
        input.width = color.width;
        input.height = color.height;
        input.rgba = color.pixels;
        input.depth =
            cli::image::readDepth(numbered(samplesPath("sequence/depth.%04d.exr"), frame)).depth;

        harness::Scene scene;
        scene.addCamera("Camera", 0, 0, 0);
        // The second key lies at 11 / 24 s, the time of frame 12 when frame 1 is time 0 at 24
        // frames a second.
        scene.addObject("Monkey", {{0.0, -0.3, -0.2, 5.0}, {11.0 / 24.0, -0.3, -0.2, 20.0}});
        scene.addObject("Ring", 2.8, 0.2, 17.0);
        harness::FilterSettings settings;
        settings.nearName = "Monkey";
        settings.farName = "Ring";
        settings.focusArea = 3;
        settings.blurAmount = 4;
        // Frame 1 is time 0, so frame 6 is 5 / 24 s and frame 8 is 7 / 24 s. The same value serves
        // as start and end of the pass.
        const double time = (frame - 1) / 24.0;
        const std::vector<uint8_t> expected = referencePass(input, scene, settings, time, time);
        const std::vector<uint8_t> written =
            readRgbaPng(numbered(folder.file("out.%04d.png"), frame));
        EXPECT_EQ(written, expected);
        EXPECT_NE(written, referencePass(input, scene, settings, 0.0, 0.0))
            << "the walking Monkey changes the focus from frame to frame";
    }
}

// Frames 11 and 12 are there, as the first test renders them, and 13 is not. The empty folder
// shows that the inputs of the whole range are checked before any frame is written.
TEST(Sequence, AMissingFrameStopsWithItsNameAndWritesNothing) {
    TempFolder folder;
    const ToolResult run = runTool(sequenceArguments(folder.file("out.####.png"), "4", "11-13"));
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("color.0013.png does not exist"), std::string::npos) << run.err;
    EXPECT_TRUE(folder.entries().empty());
}

// Whatever -j, a failed frame leaves what one frame at a time leaves: the
// frames before it, and nothing of the frames after it. Frames 1-4 are slow
// and frame 5 fails at once, so that with -j 8 it fails while they render.
TEST(Sequence, AFailedFrameLeavesTheFramesBeforeItAtAnyJobCount) {
    TempFolder folder;
    for (int frame = 1; frame <= 12; ++frame) {
        // Frames 1 to 4 have 240 * 180 = 43200 pixels, the others 40 * 30 = 1200, which is 36
        // times less work.
        const int width = frame < 5 ? 240 : 40;
        const SyntheticFrame input = makeFrame(
            width, width * 3 / 4, [](int, int) { return 1.0f; }, frame);
        writeColorPng(numbered(folder.file("c.%d.png"), frame), input);
        writeDepthExr(numbered(folder.file("d.%d.exr"), frame), input);
    }
    // The depth file is cut to half its size but stays in place. A deleted file would be refused
    // before rendering, as in the test above, and would not reach the failure in the middle of a
    // run.
    const std::string broken = numbered(folder.file("d.%d.exr"), 5);
    const std::string bytes = readFileText(broken);
    writeFileText(broken, bytes.substr(0, bytes.size() / 2));

    for (const char *jobs : {"1", "2", "4", "8", "12"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        // Removes the pictures of the previous job count, which would otherwise be counted as
        // written by this run.
        for (const std::string &name : folder.entries())
            if (name.rfind("out.", 0) == 0)
                std::remove(folder.file(name).c_str());
        // The depth is 1 everywhere and the near focus is at 40, so each pixel lies in front of it
        // and the large frames get blurred all over, which keeps them slow.
        const ToolResult run = runTool({"render", folder.file("c.%d.png"), folder.file("d.%d.exr"),
                                        "-o", folder.file("out.%d.png"), "--near-depth", "40",
                                        "--blur", "9", "--frames", "1-12", "-j", jobs});
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_NE(run.err.find("lensmist: error: frame 5 failed: " + broken), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("; 4 of 12 frames were written (frame 1 to frame 4)"),
                  std::string::npos)
            << run.err;
        std::vector<std::string> written;
        for (const std::string &name : folder.entries()) {
            // A name with a leading dot counts as a temporary file, which a failed run has to
            // clear away too.
            EXPECT_NE(name[0], '.') << "temporary file left: " << name;
            if (name.rfind("out.", 0) == 0)
                written.push_back(name);
        }
        EXPECT_EQ(written,
                  (std::vector<std::string>{"out.1.png", "out.2.png", "out.3.png", "out.4.png"}));
        // The surviving frames must be complete pictures that can be read, and the tool must have
        // reported each of them.
        for (const std::string &name : written) {
            EXPECT_FALSE(readRgbaPng(folder.file(name)).empty()) << name;
            EXPECT_NE(run.out.find("wrote " + folder.file(name)), std::string::npos) << name;
        }
    }
}

// "#" and %0Nd pad the frame number with zeros, %Nd with spaces, as printf
// does; no width cuts a longer number, and "%%" is a percent sign.
TEST(Sequence, FrameNumbersInOutputNamesArePaddedAsThePatternSays) {
    struct PatternCase {
        const char *pattern;
        const char *frames;
        std::vector<std::string> written;
    };
    // With %2d, frame 7 becomes " 7" while 123 keeps its three digits; "o%%.%3d.png" gives "o%.
    // 7.png", with one percent sign and two spaces.
    const PatternCase cases[] = {
        {"o.####.png", "7", {"o.0007.png"}},
        {"o.%04d.png", "7", {"o.0007.png"}},
        {"o.%4d.png", "7", {"o.   7.png"}},
        {"o.%d.png", "7", {"o.7.png"}},
        {"o.%2d.png", "7-8", {"o. 7.png", "o. 8.png"}},
        {"o.##.png", "123", {"o.123.png"}},
        {"o.%2d.png", "123", {"o.123.png"}},
        {"o%%.%3d.png", "7", {"o%.  7.png"}},
    };
    // The inputs have their own folder, so that the listing of the output folder holds nothing but
    // what the tool wrote.
    TempFolder inputs;
    for (int frame : {7, 8, 123}) {
        const SyntheticFrame input = makeFrame(
            6, 4, [](int x, int) { return 0.5f * x; }, frame);
        writeColorPng(numbered(inputs.file("c.%d.png"), frame), input);
        writeDepthExr(numbered(inputs.file("d.%d.exr"), frame), input);
    }
    for (const PatternCase &c : cases) {
        SCOPED_TRACE(c.pattern);
        // A new folder for each pattern, because several rows produce the same name, such as
        // o.0007.png, and a leftover would hide a missing file.
        TempFolder folder;
        const ToolResult run =
            runTool({"render", inputs.file("c.%d.png"), inputs.file("d.%d.exr"), "-o",
                     folder.file(c.pattern), "--near-depth", "1", "--frames", c.frames});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(folder.entries(), c.written);
    }
}

} // namespace
} // namespace cli_testing
