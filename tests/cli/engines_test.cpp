// Both engines and any -j write the same file, through settings files and
// scene names alike, and each result says which engine made it.
#include "synthetic_frames.h"
#include "tool_runner.h"

#include "harness/filter_host.h"
#include "harness/module_file.h"
#include "support/test_module.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cli_testing {
namespace {

// The expected pixels come from referencePass, given the scene and settings directly, while the
// tool gets the same values through JSON and a settings file; a value lost on either way can show
// as a pixel difference.
TEST(Engines, EveryEngineAndJobCountWritesTheModulesPixels) {
    TempFolder folder;
    const SyntheticFrame frame = makeFrame(
        61, 47,
        [](int x, int y) {
            // Scatters NaN depths over the frame, for example at (0, 0) and at (4, 3), where 4 * 7
            // + 3 = 31.
            if ((x * 7 + y) % 31 == 0)
                return std::nanf("");
            // Depth grows by 0.25 a column, so it passes both objects' z values: on rows where y %
            // 5 is 0, column 16 gives 4 and column 38 gives 9.5.
            return 0.25f * static_cast<float>(x) + 0.1f * static_cast<float>(y % 5);
        },
        3);
    writeColorPng(folder.file("color.png"), frame);
    writeDepthExr(folder.file("depth.exr"), frame);
    writeFileText(folder.file("scene.json"),
                  R"({"render": {"fields": true},
                      "cameras": [{"name": "Camera", "position": [0, 0, 0]}],
                      "objects": [{"name": "Front", "position": [0, 0, 4]},
                                  {"name": "Back", "position": [1, 1, 9.5]}]})");
    // The settings come from a file the module saved, in text form.
    harness::FilterSettings saved;
    saved.nearName = "Front";
    saved.farName = "Back";
    saved.focusArea = 1.75;
    saved.blurAmount = 4;
    {
        // The inner block ends the host and its instance before the tool runs; only the text file
        // remains of them.
        harness::HostServices services;
        harness::FilterHost host(testing_support::moduleUnderTest(), services);
        host.requireHandler();
        harness::FilterInstance instance = host.createInstance();
        harness::applySettings(host, instance.get(), saved);
        writeFileText(folder.file("settings.txt"),
                      harness::settingsFileBytes(host, instance.get(), IO_TEXT));
    }
    harness::Scene scene;
    // Has to repeat scene.json by hand, field rendering included, because the reference does not
    // read that file.
    scene.addCamera("Camera", 0, 0, 0);
    scene.addObject("Front", 0, 0, 4);
    scene.addObject("Back", 1, 1, 9.5);
    scene.setFieldRendering(true);
    const std::vector<uint8_t> expected = referencePass(frame, scene, saved, 0.0, 0.0);

    struct Run {
        std::vector<std::string> options;
        const char *engineText;
    };
    // --module alone selects the module engine, and without either option the direct engine runs.
    // The band count appears only for the module engine with more than one job.
    const Run runs[] = {
        {{"--engine", "module", "-j", "1"}, "(module engine)"},
        {{"--engine", "module", "-j", "5"}, "(module engine, 5 bands)"},
        {{"--module", harness::defaultModulePath(), "-j", "2"}, "(module engine, 2 bands)"},
        {{"--engine", "direct", "-j", "1"}, "(direct engine)"},
        {{"-j", "3"}, "(direct engine)"},
        {{}, "(direct engine)"},
    };
    for (const Run &run : runs) {
        std::vector<std::string> arguments{"render",
                                           folder.file("color.png"),
                                           folder.file("depth.exr"),
                                           "-o",
                                           folder.file("out.png"),
                                           "--scene",
                                           folder.file("scene.json"),
                                           "--settings",
                                           folder.file("settings.txt")};
        arguments.insert(arguments.end(), run.options.begin(), run.options.end());
        const ToolResult result = runTool(arguments);
        // Stops at the first failed run, since out.png could still hold the pixels of the run
        // before it.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "wrote " + folder.file("out.png") + " " + run.engineText + "\n");
        EXPECT_EQ(readRgbaPng(folder.file("out.png")), expected) << run.engineText;
    }
}

} // namespace
} // namespace cli_testing
