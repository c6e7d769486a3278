/*
 * Turns a depth pass into an opaque grey image by putting each pixel's depth to the focus rule,
 * without running the filter. The rule is worked out once for the frame from the settings, times
 * and services, and each pixel is then judged alone.
 */
#include "cli/engine/focus_map.h"

#include "depth/blur_radius.h"
#include "cli/scene/focus_probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cli {

namespace {

uint8_t greyOfRadius(int32_t radius, int32_t blurAmount) {
    if (radius <= 0 || blurAmount <= 0)
        return 0;
    // A radius of 5 with an amount of 10 gives 127.5, rounded to 128. The test above keeps an
    // amount of zero out of the division.
    return static_cast<uint8_t>(std::lround(255.0 * radius / blurAmount));
}

} // namespace

cli::image::RgbaImage focusMap(const harness::FilterSettings &settings,
                               const cli::image::DepthImage &depth, double startTime,
                               double endTime, harness::HostServices &services) {
    const FocusRule rule = frameFocusRule(settings, startTime, endTime, services);

    cli::image::RgbaImage map;
    map.width = depth.width;
    map.height = depth.height;
    map.pixels.resize(depth.depth.size() * 4);
    for (size_t i = 0; i < depth.depth.size(); ++i) {
        const double d = depth.depth[i];
        const uint8_t grey =
            isInFocus(rule, d) ? 0 : greyOfRadius(blurRadius(rule, d), rule.blurAmount);
        map.pixels[i * 4 + 0] = grey;
        map.pixels[i * 4 + 1] = grey;
        map.pixels[i * 4 + 2] = grey;
        map.pixels[i * 4 + 3] = 255;
    }
    return map;
}

} // namespace cli
