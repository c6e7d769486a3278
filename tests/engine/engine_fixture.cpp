/*
 * Builds repeatable input for the engine tests and produces the two things they compare: the
 * pixels of the real module and the focus rule that the tool derives. A test makes a scene and
 * settings that share object names, and a random frame from a seed. The module's pass and the rule
 * each build a fresh host scene from the same description, so nothing carries over from one call
 * to the next. The pixel count then tells how far two results are apart.
 */
#include "engine_fixture.h"

#include "cli/engine/built_in_settings.h"
#include "cli/engine/focus_map.h"
#include "cli/scene/focus_probe.h"
#include "harness/filter_host.h"
#include "support/test_module.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace engine_testing {

// The draws come in a fixed order, one for each color byte and then one for each depth, row by
// row. The sequence of std::mt19937 is set by the standard, so a seed gives the same draws
// everywhere; adding or moving a draw changes the values after it.
TestFrame randomFrame(int width, int height, uint32_t seed,
                      const std::function<float(int x, int y, uint32_t random)> &depthAt) {
    std::mt19937 random(seed);
    TestFrame frame;
    frame.color.width = frame.depth.width = width;
    frame.color.height = frame.depth.height = height;
    frame.color.pixels.resize(static_cast<size_t>(width) * height * 4);
    for (uint8_t &byte : frame.color.pixels)
        byte = static_cast<uint8_t>(random());
    frame.depth.depth.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.depth.depth[static_cast<size_t>(y) * width + x] = depthAt(x, y, random());
    return frame;
}

// Four of the twenty remainders pick a special value. A number of 1043 leaves 3 and gives -0.43,
// while 12345 leaves 5 and gives 12.345. Since 1000 is a multiple of 20, the negative depths run
// from -0.03 to -9.83 and are not zero.
float mixedDepth(int, int, uint32_t random) {
    switch (random % 20) {
    case 0:
        return std::nanf("");
    case 1:
        return INFINITY;
    case 2:
        return -INFINITY;
    case 3:
        return -static_cast<float>(random % 1000) / 100.0f;
    default:
        return static_cast<float>(random % 20000) / 1000.0f;
    }
}

cli::SceneDescription focusScene(double nearDepth, double farDepth, bool fields) {
    cli::SceneDescription scene;
    scene.fields = fields;
    scene.cameras.push_back({"Camera", {{0.0, 0.0, 0.0, 0.0}}});
    // The names have to be spelled as in focusSettings, which is how the settings find the
    // objects.
    scene.objects.push_back({"near", {{0.0, 0.0, 0.0, nearDepth}}});
    scene.objects.push_back({"far", {{0.0, 0.0, 0.0, farDepth}}});
    return scene;
}

harness::FilterSettings focusSettings(double focusArea, int32_t blurAmount) {
    harness::FilterSettings settings;
    settings.nearName = "near";
    settings.farName = "far";
    settings.focusArea = focusArea;
    settings.blurAmount = blurAmount;
    return settings;
}

cli::image::RgbaImage moduleWholeFrame(const TestFrame &frame, const cli::SceneDescription &scene,
                                       const harness::FilterSettings &settings, double time,
                                       uint64_t *fetches) {
    harness::HostServices services;
    harness::Scene hostScene;
    cli::buildScene(scene, hostScene);
    // The scene is attached before the host and its instance exist, and the settings are applied
    // before the frame runs. Services and scene are declared first, so they are destroyed after
    // the host that uses them.
    hostScene.attachTo(services);
    harness::FilterHost host(testing_support::moduleUnderTest(), services);
    host.requireHandler();
    harness::FilterInstance instance = host.createInstance();
    harness::applySettings(host, instance.get(), settings);

    const int width = frame.color.width, height = frame.color.height;
    harness::FrameBuffers buffers(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(y) * width + x;
            const uint8_t *p = &frame.color.pixels[at * 4];
            buffers.setPixel(x, y, p[0], p[1], p[2], p[3], frame.depth.depth[at]);
        }
    host.processFrame(instance.get(), buffers, time, time);
    // A pass with too few or too many writes, or with a bad request, must not become the
    // reference. A 40 x 30 frame has to count exactly 1200 writes.
    if (buffers.counters().putRGB != static_cast<uint64_t>(width) * height ||
        buffers.counters().badRequests != 0)
        throw std::runtime_error("the module's pass did not write every pixel once");
    if (fetches != nullptr)
        *fetches = buffers.counters().byteLine;
    cli::image::RgbaImage result;
    result.width = width;
    result.height = height;
    result.pixels = buffers.outputRGBA();
    return result;
}

FocusRule ruleOf(const cli::SceneDescription &scene, const harness::FilterSettings &settings,
                 double time) {
    harness::HostServices services;
    harness::Scene hostScene;
    cli::buildScene(scene, hostScene);
    hostScene.attachTo(services);
    return cli::frameFocusRule(cli::builtInHeld(settings), time, time, services);
}

size_t pixelsDiffering(const cli::image::RgbaImage &a, const cli::image::RgbaImage &b) {
    // Buffers of different length give the largest count, so a check for 0 differing pixels cannot
    // pass.
    if (a.pixels.size() != b.pixels.size())
        return SIZE_MAX;
    size_t differing = 0;
    // Each comparison adds 0 or 1, so a pixel that differs in several channels counts once.
    for (size_t i = 0; i < a.pixels.size(); i += 4)
        differing += a.pixels[i] != b.pixels[i] || a.pixels[i + 1] != b.pixels[i + 1] ||
                     a.pixels[i + 2] != b.pixels[i + 2] || a.pixels[i + 3] != b.pixels[i + 3];
    return differing;
}

} // namespace engine_testing
