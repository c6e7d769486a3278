// Frames for comparing the tool's engines with the module: random color and
// depth, a scene whose camera and two focus objects give the wanted focus
// depths, and the module's own pass over the whole frame on one instance.
#ifndef LENSMIST_TESTS_ENGINE_ENGINE_FIXTURE_H
#define LENSMIST_TESTS_ENGINE_ENGINE_FIXTURE_H

#include "cli/image/image_io.h"
#include "cli/scene/scene_file.h"
#include "depth/blur_radius.h"
#include "harness/settings_file.h"

#include <cstdint>
#include <functional>
#include <string>

namespace engine_testing {

struct TestFrame {
    cli::image::RgbaImage color;
    cli::image::DepthImage depth;
};

// Random bytes in every channel, alpha included; depths from `depthAt`.
TestFrame randomFrame(int width, int height, uint32_t seed,
                      const std::function<float(int x, int y, uint32_t random)> &depthAt);

// Depths spread over [0, 20), with about one in twenty NaN, +inf, -inf or negative.
float mixedDepth(int x, int y, uint32_t random);

// A camera at the origin, "near" and "far" objects at the given depths.
cli::SceneDescription focusScene(double nearDepth, double farDepth, bool fields);

harness::FilterSettings focusSettings(double focusArea, int32_t blurAmount);

// The module's pass over the whole frame, as the host runs it.
cli::image::RgbaImage moduleWholeFrame(const TestFrame &frame, const cli::SceneDescription &scene,
                                       const harness::FilterSettings &settings, double time = 0.0,
                                       uint64_t *fetches = nullptr);

// The rule the module follows in `scene` with `settings`, as the tool finds it.
FocusRule ruleOf(const cli::SceneDescription &scene, const harness::FilterSettings &settings,
                 double time = 0.0);

// Pixels (of width x height) whose color or alpha differ, for messages.
size_t pixelsDiffering(const cli::image::RgbaImage &a, const cli::image::RgbaImage &b);

} // namespace engine_testing

#endif
