// Largest images accepted, so that a corrupt header cannot ask for huge buffers.
#ifndef LENSMIST_CLI_IMAGE_IMAGE_LIMITS_H
#define LENSMIST_CLI_IMAGE_IMAGE_LIMITS_H

#include <cstdint>
#include <string>

#include "cli/image/image_io.h"

namespace cli::image::detail {

constexpr int64_t kMaxSide = 1 << 16;

// Throws ImageError for an empty image, a side over kMaxSide, or more pixels
// than maxPixels().
void checkImageSize(const std::string &path, int64_t width, int64_t height);

} // namespace cli::image::detail

#endif
