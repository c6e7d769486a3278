// Which depth samples hold a surface.
#ifndef LENSMIST_CLI_IMAGE_DEPTH_VALUES_H
#define LENSMIST_CLI_IMAGE_DEPTH_VALUES_H

#include <cmath>
#include <vector>

#include "cli/image/image_io.h"

namespace cli::image::detail {

// Renderers store the sky as a huge depth (1e10); anything from here on counts as sky.
constexpr float kSkyDepthFrom = 1e9f;

inline bool isSurfaceDepth(float depth) {
    return std::isfinite(depth) && depth < kSkyDepthFrom;
}

inline std::vector<float> surfaceDepths(const DepthImage &depth) {
    std::vector<float> values;
    values.reserve(depth.depth.size());
    for (float value : depth.depth)
        if (isSurfaceDepth(value))
            values.push_back(value);
    return values;
}

} // namespace cli::image::detail

#endif
