#include <algorithm>
#include <cmath>

#include "cli/image/depth_values.h"
#include "cli/image/image_checks.h"
#include "cli/image/image_io.h"

namespace cli::image {
namespace {

// The value at `fraction` of the way through the sorted values; reorders them.
float percentile(std::vector<float> &values, double fraction) {
    const auto index = size_t(std::floor(fraction * double(values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(index), values.end());
    return values[index];
}

} // namespace

DepthPreviewScale depthPreviewScale(const DepthImage &depth) {
    std::vector<float> values = detail::surfaceDepths(depth);
    DepthPreviewScale scale;
    scale.any = !values.empty();
    scale.nearest = values.empty() ? 0.0 : percentile(values, 0.01);
    scale.farthest = values.empty() ? 0.0 : percentile(values, 0.99);
    // Grey by the logarithm of depth, so that near objects stay apart from each
    // other as well as from the far ones; linear when a depth is not positive.
    scale.logarithmic = scale.nearest > 0.0;
    return scale;
}

RgbaImage depthPreview(const DepthImage &depth) {
    detail::checkDepthImage(depth, "depth preview");
    const DepthPreviewScale range = depthPreviewScale(depth);
    const double nearest = range.nearest, farthest = range.farthest;
    const bool logarithmic = range.logarithmic;
    const auto scale = [logarithmic](double value) {
        return logarithmic ? std::log(value) : value;
    };
    const double low = scale(nearest), span = scale(farthest) - low;

    RgbaImage preview;
    preview.width = depth.width;
    preview.height = depth.height;
    preview.pixels.resize(depth.depth.size() * 4);
    uint8_t *out = preview.pixels.data();
    for (float value : depth.depth) {
        if (!detail::isSurfaceDepth(value)) {
            std::copy(kSkyColor, kSkyColor + 4, out);
        } else {
            const double clamped = std::clamp(double(value), nearest, farthest);
            const double t = span > 0.0 ? (scale(clamped) - low) / span : 0.5;
            const auto grey = uint8_t(std::floor(255.0 * (1.0 - t) + 0.5));
            out[0] = out[1] = out[2] = grey;
            out[3] = 255;
        }
        out += 4;
    }
    return preview;
}

} // namespace cli::image
