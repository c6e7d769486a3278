// Settings files in both of the host's forms carry all four settings into the
// render, flags override them; the focus map shows the module's own radius.
#include "synthetic_frames.h"
#include "tool_runner.h"

#include "harness/filter_host.h"
#include "support/test_module.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cli_testing {
namespace {

// The fixture holds one frame and one scene in two forms: files for the tool and harness objects
// for referencePass. The first test has the module save its settings to files, renders with them
// and compares the result with the reference pass, then does the same with flags on top. The
// second computes the blur radius of each pixel from its depth and compares it with the grey
// values of the focus map. Positions in scene.json and in scene_ have to stay equal, or the two
// sides would focus differently.
class WithScene : public ::testing::Test {
protected:
    void SetUp() override {
        // Depths run from 0 to 0.4 * 32 + 0.1 * 20 = 14.8, so there are pixels in front of Front
        // at 4, between the two objects and behind Back at 7.5.
        frame_ = makeFrame(
            33, 21, [](int x, int y) { return 0.4f * x + 0.1f * y; }, 9);
        writeColorPng(folder_.file("color.png"), frame_);
        writeDepthExr(folder_.file("depth.exr"), frame_);
        writeFileText(folder_.file("scene.json"),
                      R"({"cameras": [{"name": "Camera", "position": [0, 0, 0]}],
                          "objects": [{"name": "Front", "position": [0, 0, 4]},
                                      {"name": "Back", "position": [1, 1, 7.5]}]})");
        scene_.addCamera("Camera", 0, 0, 0);
        scene_.addObject("Front", 0, 0, 4);
        scene_.addObject("Back", 1, 1, 7.5);
    }

    // The file's bytes come from a filter instance of the module under test, not from a writer in
    // this test. The settings must be applied to the instance before its bytes are taken.
    void saveSettings(const harness::FilterSettings &settings, const std::string &path,
                      int32_t mode) {
        harness::HostServices services;
        harness::FilterHost host(testing_support::moduleUnderTest(), services);
        host.requireHandler();
        harness::FilterInstance instance = host.createInstance();
        harness::applySettings(host, instance.get(), settings);
        writeFileText(path, harness::settingsFileBytes(host, instance.get(), mode));
    }

    ToolResult render(std::vector<std::string> extra, const std::string &output) {
        std::vector<std::string> arguments{
            "render",  folder_.file("color.png"), folder_.file("depth.exr"), "-o", output,
            "--scene", folder_.file("scene.json")};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runTool(arguments);
    }

    TempFolder folder_;
    SyntheticFrame frame_;
    harness::Scene scene_;
};

TEST_F(WithScene, SettingsFileInBinaryAndTextForm) {
    harness::FilterSettings saved;
    saved.nearName = "Front";
    saved.farName = "Back";
    saved.focusArea = 2.25;
    saved.blurAmount = 2;
    saveSettings(saved, folder_.file("binary.settings"), IO_BINARY);
    saveSettings(saved, folder_.file("text.settings"), IO_TEXT);
    ASSERT_EQ(readFileText(folder_.file("binary.settings")).size(), 524u);

    const std::vector<uint8_t> expected = referencePass(frame_, scene_, saved, 0, 0);
    for (const char *form : {"binary.settings", "text.settings"}) {
        SCOPED_TRACE(form);
        const ToolResult run = render({"--settings", folder_.file(form)}, folder_.file("out.png"));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(readRgbaPng(folder_.file("out.png")), expected);
    }

    // Flags given as well win over the file, each on its own.
    harness::FilterSettings overridden = saved;
    // The reference changes just what the flags change; near name and focus area still come from
    // the file. No depth exceeds 14.8, so --far-depth 1000 leaves nothing behind the far focus,
    // and the result must equal a reference whose farName is empty.
    overridden.blurAmount = 1;
    overridden.farName = "";
    const ToolResult run =
        render({"--settings", folder_.file("text.settings"), "--blur", "1", "--far-depth", "1000"},
               folder_.file("over.png"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readRgbaPng(folder_.file("over.png")),
              referencePass(frame_, scene_, overridden, 0, 0));
    EXPECT_NE(readRgbaPng(folder_.file("over.png")), expected);
}

TEST_F(WithScene, FocusMapShowsSharpPixelsAndEachRadius) {
    // Near 4, far 7.5, ramp 4, blur 8: a pixel of depth d in front gets
    // r = floor(8 * min((4 - d) / 4, 1)), behind floor(8 * min((d - 7.5) / 4, 1)).
    const ToolResult run = render({"--near", "Front", "--far", "Back", "--focus-area", "4",
                                   "--blur", "8", "--focus-map", folder_.file("map.png"),
                                   "--contact-sheet", folder_.file("sheet.png")},
                                  folder_.file("out.png"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("wrote " + folder_.file("map.png")), std::string::npos);

    int width = 0, height = 0;
    const std::vector<uint8_t> map = readRgbaPng(folder_.file("map.png"), &width, &height);
    ASSERT_EQ(width, frame_.width);
    ASSERT_EQ(height, frame_.height);
    int sharp = 0, full = 0;
    // For x = 5, y = 0 the depth is 2, so the radius is 8 * (4 - 2) / 4 = 4 and the grey is 255 *
    // 4 / 8 = 127.5, rounded to 128. Back stands at (1, 1, 7.5), about 7.63 from the camera in a
    // straight line, yet the limit is 7.5: depth along z counts.
    for (size_t i = 0; i < frame_.depth.size(); ++i) {
        const double d = frame_.depth[i];
        int radius = 0;
        // The product is not negative here, so the cast rounds down like floor. Depths from 4 to
        // 7.5 keep radius 0 and show as black.
        if (d < 4.0)
            radius = static_cast<int>(8.0 * std::min((4.0 - d) / 4.0, 1.0));
        else if (d > 7.5)
            radius = static_cast<int>(8.0 * std::min((d - 7.5) / 4.0, 1.0));
        const uint8_t grey = static_cast<uint8_t>(std::lround(255.0 * radius / 8.0));
        ASSERT_EQ(map[i * 4], grey) << "depth " << d;
        ASSERT_EQ(map[i * 4 + 1], grey);
        ASSERT_EQ(map[i * 4 + 2], grey);
        ASSERT_EQ(map[i * 4 + 3], 255);
        sharp += radius == 0;
        full += radius == 8;
    }
    // The frame has to contain many sharp and many fully blurred pixels; otherwise the loop could
    // pass without reaching both ends of the ramp.
    EXPECT_GT(sharp, 50);
    EXPECT_GT(full, 50);

    int sheetWidth = 0;
    readRgbaPng(folder_.file("sheet.png"), &sheetWidth);
    // Four pictures of 33 pixels side by side need at least 132; the bound leaves room for gaps
    // between them.
    EXPECT_GE(sheetWidth, 4 * frame_.width) << "input, depth, result and focus map";
}

} // namespace
} // namespace cli_testing
