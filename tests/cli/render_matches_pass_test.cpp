// The tool's result is exactly what the module writes when the harness runs its
// pass on the same frame, for focus given by depth, by object names of a scene
// file (moving objects, fields, frame times) and for a multi-layer EXR.
#include "synthetic_frames.h"
#include "tool_runner.h"

#include "cli/image/image_io.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cli_testing {
namespace {

// The tests run the tool on a color and a depth pass, rebuild the same scene and settings by hand
// with the harness types, and compare the written PNG with what referencePass returns. rampDepth
// supplies the depths of the two synthetic frames, while the third test reads a sample EXR.
// Equality would also hold if neither side touched the picture, so pixelsChanged or a second
// reference with other inputs shows that the pass had an effect. A value on the command line or in
// a scene file has a twin in the harness part of its test, and both have to change together.
size_t pixelsChanged(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    size_t changed = 0;
    // The bound stops at the shorter buffer, so a difference in size is not counted, and alpha is
    // left out of the comparison.
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        changed += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return changed;
}

// Depths from 0.5 to 12 across the frame, a NaN and a +inf among them.
float rampDepth(int x, int y) {
    // Exactly one pixel is NaN, and the scene file test expects a warning that says "1 pixel"; a
    // second NaN here would break that text.
    if (x == 3 && y == 2)
        return std::nanf("");
    if (x == 4 && y == 2)
        return INFINITY;
    // In row 0 of the 37 pixel wide frame, near 3 and far 6.5 leave x = 9 (3.2) to x = 19 (6.2) in
    // focus, with depths on both sides of that band to blur.
    return 0.5f + 0.3f * static_cast<float>(x) + 0.05f * static_cast<float>(y);
}

TEST(RenderMatchesPass, FocusByDepthGivesTheHarnessPassByteForByte) {
    TempFolder folder;
    const SyntheticFrame frame = makeFrame(37, 23, rampDepth);
    writeColorPng(folder.file("color.png"), frame);
    writeDepthExr(folder.file("depth.exr"), frame);

    const ToolResult run = runTool({"render", folder.file("color.png"), folder.file("depth.exr"),
                                    "-o", folder.file("out.png"), "--near-depth", "3",
                                    "--far-depth", "6.5", "--focus-area", "2.5", "--blur", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // The tool's scene: a camera at the origin and the two depth objects.
    harness::Scene scene;
    scene.addCamera("Camera", 0, 0, 0);
    // The camera sits at the origin and both objects lie on the z axis, so an object's z equals
    // its depth: 3 and 6.5, as given to --near-depth and --far-depth.
    scene.addObject("near", 0, 0, 3.0);
    scene.addObject("far", 0, 0, 6.5);
    harness::FilterSettings settings;
    settings.nearName = "near";
    settings.farName = "far";
    settings.focusArea = 2.5;
    settings.blurAmount = 3;
    const std::vector<uint8_t> expected = referencePass(frame, scene, settings, 0.0, 0.0);

    int width = 0, height = 0;
    const std::vector<uint8_t> written = readRgbaPng(folder.file("out.png"), &width, &height);
    EXPECT_EQ(width, 37);
    EXPECT_EQ(height, 23);
    EXPECT_EQ(written, expected);
    // The frame has 37 * 23 = 851 pixels; more than 300 of them must differ from the input in red,
    // green or blue.
    EXPECT_GT(pixelsChanged(written, frame.rgba), 300u) << "the pass should blur most pixels";
}

TEST(RenderMatchesPass, SceneFileWithMovingObjectsFieldsAndFrameTimes) {
    TempFolder folder;
    const SyntheticFrame frame = makeFrame(29, 31, rampDepth, 5);
    writeColorPng(folder.file("color.png"), frame);
    writeDepthExr(folder.file("depth.exr"), frame);
    // The near object walks from z 1 to z 9 over frames 1 to 9 at 4 frames a
    // second, the camera from z -1 to z 0; the far object stands at z 8.
    writeFileText(folder.file("scene.json"), R"({
      // Comments are allowed.
      "frameRate": 4, "firstFrame": 1, "render": { "fields": false },
      "cameras": [ { "name": "Cam", "keys": [
          { "frame": 1, "position": [0, 0, -1] }, { "frame": 9, "position": [0, 0, 0] } ] } ],
      "objects": [
        { "name": "Walker", "keys": [
            { "time": 0, "position": [1, 2, 1] }, { "frame": 9, "position": [1, 2, 9] } ] },
        { "name": "Wall", "position": [0, 0, 8] }
      ] })");

    harness::Scene scene;
    scene.addCamera("Cam", {{0.0, 0, 0, -1}, {2.0, 0, 0, 0}});
    scene.addObject("Walker", {{0.0, 1, 2, 1}, {2.0, 1, 2, 9}});
    scene.addObject("Wall", 0, 0, 8);
    // The scene file says "fields": false while the command line gives --fields, so the expected
    // picture also shows that the flag wins over the file.
    scene.setFieldRendering(true);
    harness::FilterSettings settings;
    // The scene calls these objects Walker and Wall; the other spelling makes both the harness and
    // the tool match names without regard to case.
    settings.nearName = "WALKER";
    settings.farName = "wall";
    settings.focusArea = 1.5;
    settings.blurAmount = 2;
    const std::vector<uint8_t> expected = referencePass(frame, scene, settings, 0.5, 1.25);
    // The default engine (direct) and the loaded module's own pass alike.
    std::vector<uint8_t> written;
    // Both engines write to the same out.png and are held to the same expected bytes. The buffer
    // is declared outside the loop because the checks after it still need the last picture.
    for (const char *engine : {"direct", "module"}) {
        SCOPED_TRACE(engine);
        const ToolResult run = runTool({"render",
                                        folder.file("color.png"),
                                        folder.file("depth.exr"),
                                        "-o",
                                        folder.file("out.png"),
                                        "--scene",
                                        folder.file("scene.json"),
                                        "--near",
                                        "WALKER",
                                        "--far",
                                        "wall",
                                        "--fields",
                                        "--start",
                                        "0.5",
                                        "--end",
                                        "1.25",
                                        "--blur",
                                        "2",
                                        "--focus-area",
                                        "1.5",
                                        "--quiet",
                                        "--engine",
                                        engine});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The whole of stderr is compared, so the +inf pixel and the two differently spelled names
        // must add no line of their own.
        EXPECT_EQ(run.err,
                  "lensmist: warning: the depth pass holds NaN (not a number) pixels, which "
                  "stay sharp (1 pixel)\n")
            << "names that differ only in case must not warn";
        EXPECT_EQ(run.out, "");
        written = readRgbaPng(folder.file("out.png"));
        EXPECT_EQ(written, expected);
    }

    // The same frame without fields, and at time 0, comes out otherwise.
    scene.setFieldRendering(false);
    // If fields or times had no influence on this frame, the match above would prove little about
    // them. These two checks vary one input at a time.
    EXPECT_NE(written, referencePass(frame, scene, settings, 0.5, 1.25));
    // Fields go back on first, so that the next reference differs from the expected one in its
    // times alone.
    scene.setFieldRendering(true);
    EXPECT_NE(written, referencePass(frame, scene, settings, 0.0, 0.0));
}

TEST(RenderMatchesPass, MultiLayerExrHoldsColorAndDepth) {
    TempFolder folder;
    const std::string file = samplesPath("still/render-multilayer.exr");
    const ToolResult run = runTool({"render", file, "-o", folder.file("out.png"), "--scene",
                                    samplesPath("still/scene.json"), "--near", "Monkey", "--far",
                                    "Cone", "--blur", "2", "--focus-area", "4"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Naming the file twice, once as color and once as depth, must give the same picture as naming
    // it once.
    const ToolResult again =
        runTool({"render", file, file, "-o", folder.file("same.png"), "--scene",
                 samplesPath("still/scene.json"), "--near", "Monkey", "--far", "Cone", "--blur",
                 "2", "--focus-area", "4"});
    ASSERT_EQ(again.exitCode, 0) << again.err;

    SyntheticFrame frame;
    // The reference takes its pixels from the cli image readers, so this test compares the pass
    // and not the decoding of the EXR.
    const cli::image::RgbaImage color = cli::image::readColor(file);
    frame.width = color.width;
    frame.height = color.height;
    frame.rgba = color.pixels;
    frame.depth = cli::image::readDepth(file).depth;
    harness::Scene scene;
    scene.addCamera("Camera", 0, 0, 0);
    // These positions stand for those in the sample's scene.json, which the tool reads itself; if
    // the sample scene moves, they have to follow.
    scene.addObject("Monkey", -0.3, -0.2, 9.0);
    scene.addObject("Cone", -3.6, -0.1, 13.0);
    harness::FilterSettings settings;
    settings.nearName = "Monkey";
    settings.farName = "Cone";
    settings.focusArea = 4;
    settings.blurAmount = 2;
    const std::vector<uint8_t> expected = referencePass(frame, scene, settings, 0.0, 0.0);

    const std::vector<uint8_t> written = readRgbaPng(folder.file("out.png"));
    EXPECT_EQ(written, expected);
    EXPECT_EQ(readRgbaPng(folder.file("same.png")), expected);
    EXPECT_GT(pixelsChanged(written, frame.rgba), 10000u);
}

} // namespace
} // namespace cli_testing
