// Warnings where the result will surprise: each shown once per run, naming
// the frames it concerns, and only once the inputs have been read.
#include "synthetic_frames.h"
#include "tool_runner.h"

#include "cli/plan/run_warnings.h"
#include "host/settings_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace cli_testing {
namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Four frames whose depth pass spans 1 to 5; frame 2 holds three NaN pixels.
// "Walker" moves from z = 2 (frame 1) to z = 8 (frame 4), "Post" stands at 5.
class WalkingPast : public ::testing::Test {
protected:
    void SetUp() override {
        for (int frame = 1; frame <= 4; ++frame) {
            // The depth depends only on the column: 1 at x = 0, rising by 0.5 to 5 at x = 8. The
            // frame number is the seed, so the four color images differ.
            SyntheticFrame image = makeFrame(
                9, 6, [](int x, int) { return 1.0f + 0.5f * static_cast<float>(x); }, frame);
            if (frame == 2)
                for (const int at : {0, 10, 53})
                    image.depth[static_cast<size_t>(at)] = std::numeric_limits<float>::quiet_NaN();
            writeColorPng(folder_.file("c." + std::to_string(frame) + ".png"), image);
            writeDepthExr(folder_.file("d." + std::to_string(frame) + ".exr"), image);
        }
        // Walker's z runs through 2, 4, 6 and 8 in frames 1 to 4, so it passes Post between frames
        // 2 and 3. Post stands off the axis at x = 1, yet its depth is 5 and not the straight
        // distance of about 5.1; the case with Post and --far-depth 5 below relies on that.
        writeFileText(folder_.file("scene.json"),
                      R"({"cameras": [{"name": "Camera", "position": [0, 0, 0]}],
                          "objects": [
                            {"name": "Walker", "keys": [{"frame": 1, "position": [0, 0, 2]},
                                                        {"frame": 4, "position": [0, 0, 8]}]},
                            {"name": "Post", "position": [1, 0, 5]}]})");
    }

    ToolResult render(const std::string &frames, const std::vector<std::string> &extra) {
        std::vector<std::string> arguments{"render",
                                           folder_.file("c.%d.png"),
                                           folder_.file("d.%d.exr"),
                                           "-o",
                                           folder_.file("o.%d.png"),
                                           "--scene",
                                           folder_.file("scene.json"),
                                           "--frames",
                                           frames,
                                           "-q"};
        // Extra options follow the fixed ones. The fixed -q does not suppress warnings: the tests
        // read them from stderr.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runTool(arguments);
    }

    TempFolder folder_;
};

TEST_F(WalkingPast, EachWarningOnceNamingItsFrames) {
    // With three jobs, frames may finish in another order than they started. The warnings must
    // still come once each, with the same frame ranges and the same first frame.
    for (const char *jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        // The names differ from the scene's in letter case and still find their objects; the
        // messages repeat them as typed here.
        const ToolResult run = render("1-4", {"--near", "walker", "--far", "POST", "-j", jobs});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // At depth 6 in frame 3 and 8 in frame 4, walker is both behind POST and beyond the pass's
        // 5, so one cause gives two warnings. The details quote only the first frame concerned.
        const std::string expected[] = {
            "lensmist: warning: the near focus object \"walker\" lies behind the far focus "
            "object \"POST\", so no pixel can stay sharp in frames 3-4; in frame 3: depth 6 "
            "behind 5\n",
            "lensmist: warning: the near focus object \"walker\" lies outside the depth pass's "
            "range in frames 3-4; in frame 3: at depth 6, the pass holds 1 to 5\n",
            "lensmist: warning: the depth pass holds NaN (not a number) pixels, which stay sharp "
            "in frame 2 (3 pixels)\n",
        };
        for (const std::string &line : expected)
            EXPECT_EQ(occurrences(run.err, line), 1u) << line << "\n" << run.err;
        // Together with the three single matches above, a total of three rules out any further
        // warning.
        EXPECT_EQ(occurrences(run.err, "lensmist: warning: "), 3u) << run.err;
    }
}

// Near and far at one depth is a plane of focus, not a reversed pair.
TEST_F(WalkingPast, FocusWithinThePassWarnsOfNothing) {
    // The last two cases put a focus depth at exactly 5, the pass's highest value, so the ends
    // belong to the range.
    const std::vector<std::string> cases[] = {
        {"--near-depth", "1.5", "--far-depth", "4"},
        {"--near-depth", "3", "--far-depth", "3"},
        {"--near", "Post", "--far", "Post"},
        {"--near", "Post", "--far-depth", "5"},
    };
    for (const std::vector<std::string> &focus : cases) {
        SCOPED_TRACE(focus[0] + " " + focus[1] + " " + focus[2] + " " + focus[3]);
        // Frames 3 and 4 hold no NaN pixels; frame 2 would add a warning of its own and stderr
        // would not be empty.
        const ToolResult run = render("3-4", focus);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
}

// Infinite depths (a background at infinity) are depths, not NaN pixels.
TEST_F(WalkingPast, OnlyNanPixelsAreCountedAsNan) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> values; // put into the first pixels of frame 9
        const char *err;
    };
    const Case cases[] = {
        {{inf, inf, -inf}, ""},
        {{inf, nan, inf, nan, -inf},
         "lensmist: warning: the depth pass holds NaN (not a number) pixels, which stay sharp "
         "in frame 9 (2 pixels)\n"},
    };
    for (const Case &c : cases) {
        // The trace shows the number of values, which is enough to tell the cases apart: 3 or 5.
        SCOPED_TRACE(c.values.size());
        SyntheticFrame image = makeFrame(
            9, 6, [](int x, int) { return 1.0f + 0.5f * static_cast<float>(x); }, 9);
        // At most five values are put into the first row of nine. The other rows still span 1 to
        // 5, so the focus depths 1.5 and 4 stay inside the range and cause no warning.
        std::copy(c.values.begin(), c.values.end(), image.depth.begin());
        writeColorPng(folder_.file("c.9.png"), image);
        writeDepthExr(folder_.file("d.9.exr"), image);
        const ToolResult run = render("9", {"--near-depth", "1.5", "--far-depth", "4"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Compares all of stderr, so a count of 2 also shows that none of the three infinite
        // values was included.
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(WalkingPast, FocusDepthsOutsideThePassAndReversed) {
    struct Case {
        std::vector<std::string> focus;
        const char *warning;
    };
    // The pass spans 1 to 5 in both frames, so 0.5 lies below it and 7 above. In the last case 4
    // and 2 are both inside, which leaves their order as the only thing to warn about. The second
    // message is just the start of its line.
    const Case cases[] = {
        {{"--near-depth", "0.5"},
         "the near focus depth lies outside the depth pass's range in frames 3-4; in frame 3: at "
         "depth 0.5, the pass holds 1 to 5"},
        {{"--far-depth", "7"},
         "the far focus depth lies outside the depth pass's range in frames 3-4"},
        {{"--near-depth", "4", "--far-depth", "2"},
         "the near focus depth lies behind the far focus depth, so no pixel can stay sharp in "
         "frames 3-4; in frame 3: depth 4 behind 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.warning);
        const ToolResult run = render("3-4", c.focus);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Only the named warning is counted, not the total, so the case says nothing about others.
        EXPECT_EQ(occurrences(run.err, c.warning), 1u) << run.err;
    }
}

TEST_F(WalkingPast, NoWarningBeforeAnInputError) {
    // Replaces the valid picture from SetUp, so the run fails while reading its input.
    writeFileText(folder_.file("c.1.png"), "not a picture");
    const ToolResult run = render("1", {});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_EQ(run.err.find("no focus objects are set"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("c.1.png: not an image file the tool can read"), std::string::npos)
        << run.err;

    // The same request on a readable frame does give the warning, which shows that its absence
    // above comes from the input error. Frame 2 also has NaN pixels, so the check looks for this
    // one text and not for a total.
    const ToolResult fine = render("2", {});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
    EXPECT_EQ(occurrences(fine.err, "lensmist: warning: no focus objects are set"), 1u) << fine.err;
}

// The block of a text settings file with the given three numbers.
std::string textBlock(const std::string &version, const std::string &area,
                      const std::string &blur) {
    // The numbers come as strings, so a case can pass "four" or "4,5", which no float could
    // express. The two names are fixed as the fourth and fifth lines.
    return version + "\n" + area + "\n" + blur + "\nWalker\nPost\n";
}

// Lays out three floats at offsets 0, 4 and 8, then two name fields of 256 bytes at 12 and 268,
// which makes 524 bytes. The numbers are stored with the highest byte first: 1.0f is 0x3F800000
// and becomes 3F 80 00 00. Taking bytes[3 - b] yields that order on a little-endian machine.
std::string binaryBlock(float version, float area, float blur) {
    std::string block(SETTINGS_BINARY_BYTES, '\0');
    const float numbers[] = {version, area, blur};
    for (size_t i = 0; i < 3; ++i) {
        unsigned char bytes[4];
        std::memcpy(bytes, &numbers[i], 4);
        for (size_t b = 0; b < 4; ++b)
            block[i * 4 + b] = static_cast<char>(bytes[3 - b]);
    }
    // Each replacement is exactly as long as the text it puts in, so the block keeps its size and
    // the zeros after a name terminate it.
    block.replace(12, 6, "Walker");
    block.replace(12 + 256, 4, "Post");
    return block;
}

TEST(SettingsFileWarnings, ValuesTheModuleTreatsSpecially) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string block;
        std::vector<std::string> warnings; // empty: none
    };
    // Some texts are only the start of a warning. A number with trailing text keeps its leading
    // part, so "4,5" is read as 4, and -0 counts as negative although it equals 0. A version other
    // than 1 suppresses the rest: "four" and -1 in such a block give one warning, not three.
    const std::vector<Case> cases = {
        {textBlock(" 1.000000", " 2.000000", " 3.000000"), {}},
        {binaryBlock(1, 2, 3), {}},
        {textBlock(" 1.000000", "four", " 3.000000"),
         {"the focus area \"four\" is not a number; the module reads it as 0"}},
        {textBlock(" 1.000000", " 4,5", " 3.000000"),
         {"the focus area \"4,5\" is not a number; the module reads it as 4"}},
        {textBlock(" 1.000000", " 2.000000", "three"),
         {"the blur amount \"three\" is not a number; the module reads it as 0"}},
        {textBlock(" 1.000000", " -2.500000", " 3.000000"),
         {"the focus area is negative (-2.5): the module blurs no pixel"}},
        {textBlock(" 1.000000", " -0.000000", " 3.000000"),
         {"the focus area is negative (-0): the module blurs no pixel"}},
        {textBlock(" 1.000000", " nan", " -4.000000"),
         {"the focus area is NaN (not a number): the module blurs no pixel",
          "the blur amount is negative (-4): the module blurs no pixel"}},
        {binaryBlock(1, nan, 3), {"the focus area is NaN (not a number)"}},
        {binaryBlock(1, -1, nan),
         {"the focus area is negative (-1)",
          "the blur amount is NaN (not a number): the module reads it as 0 and blurs no pixel"}},
        {binaryBlock(1, std::numeric_limits<float>::infinity(), 3),
         {"the focus area is infinite: the module blurs no pixel"}},
        {textBlock(" 2.000000", "four", " -1.000000"),
         {"its version value 2 is not 1, so the module reads none of its other values and keeps "
          "its own (focus area 0, blur 3, no focus objects)"}},
        {binaryBlock(0.5f, -1, -1), {"its version value 0.5 is not 1"}},
    };
    TempFolder folder;
    const std::string path = folder.file("s.settings");
    for (const Case &c : cases) {
        // A binary block is named, not printed, as it is full of zero bytes.
        SCOPED_TRACE(c.block.size() == SETTINGS_BINARY_BYTES ? "binary" : c.block);
        writeFileText(path, c.block);
        const ToolResult show = runTool({"settings", "show", path});
        ASSERT_EQ(show.exitCode, 0) << show.err;
        // The total is checked as well, so a case with an empty list proves silence and the others
        // prove that nothing extra is said.
        EXPECT_EQ(occurrences(show.err, "lensmist: warning: "), c.warnings.size()) << show.err;
        for (const std::string &warning : c.warnings)
            EXPECT_EQ(occurrences(show.err, "lensmist: warning: " + path + ": " + warning), 1u)
                << show.err;
    }

    // A render with the file says so too, once, whichever engine reads it. The
    // pass holds both focus depths: no other warning.
    SyntheticFrame frame = makeFrame(5, 4, [](int x, int) { return 1.0f + x; });
    writeColorPng(folder.file("c.png"), frame);
    writeDepthExr(folder.file("d.exr"), frame);
    const Case rendered[] = {
        {textBlock(" 1.000000", "four", " 3.000000"), {"the focus area \"four\" is not a number"}},
        {textBlock(" 2.000000", " 1.000000", " 3.000000"), {"its version value 2 is not 1"}}};
    for (const Case &c : rendered)
        for (const char *engine : {"module", "direct"}) {
            SCOPED_TRACE(c.block + engine);
            writeFileText(path, c.block);
            const ToolResult render =
                runTool({"render", folder.file("c.png"), folder.file("d.exr"), "-o",
                         folder.file("o.png"), "--settings", path, "-q", "--near-depth", "1",
                         "--far-depth", "4", "--engine", engine});
            ASSERT_EQ(render.exitCode, 0) << render.err;
            EXPECT_EQ(occurrences(render.err, "lensmist: warning: "), 1u) << render.err;
            EXPECT_EQ(occurrences(render.err, c.warnings[0]), 1u) << render.err;
        }
}

// The depth pass's summary, taken in blocks on the work pool and four values
// at a time: the values at block starts and in the last, partial lanes count.
TEST(DepthSummary, CountsAndRangeOverEveryBlockAndLane) {
    // A block is 262144 values, so the vector holds 524295. Seven values follow the two full
    // blocks: one whole group of four and three left over.
    const size_t block = size_t(1) << 18;
    std::vector<float> depth(2 * block + 7, 5.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // The special values sit where a split could miss them: 900 opens the second block, one NaN
    // closes the first, and both 0.5 and another NaN fall among the three left-over values. All
    // others are 5, so a missed extreme changes the range.
    depth[block] = 900.0f; // a block's first value
    depth.back() = 0.5f;   // the last, past the whole lanes
    depth[3] = nan;
    depth[block - 1] = nan;
    depth[depth.size() - 2] = nan;
    depth[10] = infinity; // the sky: no invalid value, outside the range
    depth[11] = -infinity;
    depth[block + 5] = -2.0f; // a distance below zero; an invalid inverse
    struct Case {
        cli::image::DepthKind kind;
        uint64_t invalid;
        double lowest, highest;
    };
    // As distances, only the three NaN values are invalid, and -2 is a valid lowest. As inverse
    // depths, the two values below zero, -2 and negative infinity, are invalid too: the count
    // becomes 5 and the lowest is 0.5.
    for (const Case &c : {Case{cli::image::DepthKind::Distance, 3, -2.0, 900.0},
                          Case{cli::image::DepthKind::Inverse, 5, 0.5, 900.0}}) {
        cli::image::DepthConvention convention;
        convention.kind = c.kind;
        const cli::DepthSummary summary = cli::summarizeDepth(depth, convention);
        EXPECT_EQ(summary.nanPixels, c.invalid);
        EXPECT_TRUE(summary.anyFinite);
        EXPECT_EQ(summary.lowest, c.lowest);
        EXPECT_EQ(summary.highest, c.highest);
    }
    // Without a single finite value there is no range, so only the flag and the count are checked
    // here, not lowest and highest.
    for (const std::vector<float> &none :
         {std::vector<float>{}, std::vector<float>(6, nan), std::vector<float>{infinity, nan}}) {
        const cli::DepthSummary summary = cli::summarizeDepth(none);
        EXPECT_FALSE(summary.anyFinite);
        // v != v holds only for NaN, so the expected counts are 0, 6 and 1.
        EXPECT_EQ(summary.nanPixels, uint64_t(std::count_if(none.begin(), none.end(),
                                                            [](float v) { return v != v; })));
    }
}

} // namespace
} // namespace cli_testing
