// Largest images accepted, so that a corrupt header cannot ask for huge buffers.
#ifndef LENSMIST_CLI_IMAGE_IMAGE_LIMITS_H
#define LENSMIST_CLI_IMAGE_IMAGE_LIMITS_H

#include <cstdint>
#include <string>

#include "cli/image/image_io.h"

namespace cli::image::detail {

constexpr int64_t kMaxSide = 1 << 16;
constexpr int64_t kMaxPixels = int64_t(1) << 28;

inline void checkImageSize(const std::string &path, int64_t width, int64_t height) {
    if (width < 1 || height < 1)
        throw ImageError(path + ": the image is empty (" + std::to_string(width) + " x " +
                         std::to_string(height) + ")");
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
        throw ImageError(path + ": the image is too large (" + std::to_string(width) + " x " +
                         std::to_string(height) + ")");
}

} // namespace cli::image::detail

#endif
