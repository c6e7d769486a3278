/*
 * Words a one-line summary of an image: its size and, for depth, the range of the surface samples
 * and the share of all others.
 */
#include <algorithm>
#include <cstdio>

#include "cli/image/depth_values.h"
#include "cli/image/image_io.h"

namespace cli::image {

std::string describe(const RgbaImage &image) {
    return std::to_string(image.width) + " x " + std::to_string(image.height) + " RGBA";
}

std::string describe(const DepthImage &depth) {
    const std::string size = std::to_string(depth.width) + " x " + std::to_string(depth.height);
    const std::vector<float> values = detail::surfaceDepths(depth);
    // Also covers an image without samples, so the iterators and the division below have something
    // to work on. 150 surface samples out of 200 give 25.0%.
    if (values.empty())
        return size + " depth, no surface (all sky or invalid)";
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    const double sky =
        100.0 * double(depth.depth.size() - values.size()) / double(depth.depth.size());
    char range[128];
    std::snprintf(range, sizeof range, " depth, %.4g .. %.4g, %.1f%% sky or invalid",
                  double(*lowest), double(*highest), sky);
    return size + range;
}

} // namespace cli::image
