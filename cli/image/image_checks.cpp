/*
 * Guards code that indexes pixel buffers by width and height, by comparing the element count with
 * the one the size implies; an empty 0 x 0 image passes.
 */
#include "cli/image/image_checks.h"

namespace cli::image::detail {

void checkRgbaImage(const RgbaImage &image, const std::string &use) {
    // Negative sides are refused first because the casts to size_t would wrap them. A 2 x 3 image
    // needs exactly 24 bytes.
    if (image.width < 0 || image.height < 0 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * 4)
        throw ImageError(use + ": the image is malformed (" + std::to_string(image.width) + " x " +
                         std::to_string(image.height) + " with " +
                         std::to_string(image.pixels.size()) + " bytes)");
}

// One float a pixel here, so 2 x 3 needs 6 values.
void checkDepthImage(const DepthImage &depth, const std::string &use) {
    if (depth.width < 0 || depth.height < 0 ||
        depth.depth.size() != size_t(depth.width) * size_t(depth.height))
        throw ImageError(use + ": the depth image is malformed (" + std::to_string(depth.width) +
                         " x " + std::to_string(depth.height) + " with " +
                         std::to_string(depth.depth.size()) + " values)");
}

} // namespace cli::image::detail
