// Names from scene files and the command line reach the module as the host's
// 8-bit text, and the tool's warnings follow the module's own matcher.
#include "synthetic_frames.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

namespace cli_testing {
namespace {

// Shows a match in two ways. The object lies at depth 4, so a matched name must give the same
// pixels as --near-depth 4, and an unmatched one the same as no near setting, along with a
// warning.
TEST(Names, MatchedAsTheModuleMatchesThem) {
    struct Pair {
        const char *inScene;
        const char *onCommandLine;
        bool match;
    };
    // In Windows-1252 É/é differ by hex 20 (C9/E9), but Š/š by 10 (8A/9A) and Ÿ/ÿ by 60 (9F/FF),
    // so no single offset covers them. ß/ÿ (DF/FF) and ×/÷ (D7/F7) are 20 apart without being case
    // pairs, and Ä must not lose its accent.
    const Pair pairs[] = {
        {"CAFÉ", "Café", true},           {"Š", "š", true},  {"Œ", "œ", true},  {"Ÿ", "ÿ", true},
        {"Azimuth Z", "aZIMUTH z", true}, {"ß", "ÿ", false}, {"×", "÷", false}, {"Ä", "A", false},
    };
    TempFolder folder;
    // Depths run from 1 to 8.5 across the 16 columns, past both the near depth of 4 and the far
    // depth of 6, so that the near setting can affect the picture.
    const SyntheticFrame frame =
        makeFrame(16, 8, [](int x, int) { return 1.0f + 0.5f * static_cast<float>(x); });
    writeColorPng(folder.file("c.png"), frame);
    writeDepthExr(folder.file("d.exr"), frame);
    // Both reference renders share everything but the focus words, including the far depth that
    // the runs in the loop use as well.
    auto render = [&](const std::string &output, std::vector<std::string> focus) {
        std::vector<std::string> arguments{"render", folder.file("c.png"), folder.file("d.exr"),
                                           "-o",     folder.file(output),  "--far-depth",
                                           "6"};
        arguments.insert(arguments.end(), focus.begin(), focus.end());
        return runTool(arguments);
    };
    ASSERT_EQ(render("found.png", {"--near-depth", "4"}).exitCode, 0);
    ASSERT_EQ(render("missing.png", {}).exitCode, 0);
    const std::vector<uint8_t> found = readRgbaPng(folder.file("found.png"));
    const std::vector<uint8_t> missing = readRgbaPng(folder.file("missing.png"));
    // If the two references were equal, the pixel comparison in the loop could not tell a match
    // from a miss.
    ASSERT_NE(found, missing);

    for (const Pair &pair : pairs) {
        SCOPED_TRACE(std::string(pair.inScene) + " / " + pair.onCommandLine);
        // With the camera at the origin and the object at z = 4, the object stands for the depth
        // given as a number in found.png.
        writeFileText(folder.file("scene.json"),
                      std::string(R"({"cameras": [{"name": "Camera", "position": [0, 0, 0]}],
                                      "objects": [{"name": ")") +
                          pair.inScene + R"(", "position": [0, 0, 4]}]})");
        const ToolResult run = runTool({"render", folder.file("c.png"), folder.file("d.exr"), "-o",
                                        folder.file("out.png"), "--far-depth", "6", "--scene",
                                        folder.file("scene.json"), "--near", pair.onCommandLine});
        // An unknown name is worth a warning, not a failure, so the run must succeed for the pairs
        // that do not match as well.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const bool warned = run.err.find(std::string("no object named \"") + pair.onCommandLine +
                                         "\"") != std::string::npos;
        EXPECT_EQ(warned, !pair.match) << run.err;
        EXPECT_EQ(readRgbaPng(folder.file("out.png")), pair.match ? found : missing);
    }
}

TEST(Names, SettingsFileNamesAreTheHostsText) {
    // A block the host saved holds "Café" as the byte E9; the scene file is UTF-8.
    TempFolder folder;
    const SyntheticFrame frame = makeFrame(6, 4, [](int x, int) { return 2.0f + x; });
    writeColorPng(folder.file("c.png"), frame);
    writeDepthExr(folder.file("d.exr"), frame);
    writeFileText(folder.file("scene.json"),
                  R"({"objects": [{"name": "Café", "position": [0, 0, 4]}]})");
    // C9 is É and E9 is é in the 8-bit text. The first name differs from the scene's "Café" in
    // case and in encoding and must still be found; the second has no object. The line break after
    // each escape also ends its hex digits.
    writeFileText(folder.file("s.settings"),
                  " 1.000000\n 0.000000\n 2.000000\nCAF\xC9\nGone\xE9\n");
    const ToolResult run =
        runTool({"render", folder.file("c.png"), folder.file("d.exr"), "-o", folder.file("o.png"),
                 "--scene", folder.file("scene.json"), "--settings", folder.file("s.settings")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The missing warning shows that the first name matched. The next check is its counterpart:
    // warnings do appear in this run, and the byte E9 is printed as UTF-8.
    EXPECT_EQ(run.err.find("\"CAFÉ\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no object named \"Goneé\""), std::string::npos) << run.err;
}

} // namespace
} // namespace cli_testing
