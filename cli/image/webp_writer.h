// WebP files of the tool's 8-bit result, by libwebp: lossless (every byte
// kept, under transparent pixels too) or lossy at a quality.
#ifndef LENSMIST_CLI_IMAGE_WEBP_WRITER_H
#define LENSMIST_CLI_IMAGE_WEBP_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "cli/image/image_io.h"

namespace cli::image::detail {

// `quality` 1-100 for a lossy file, 0 for a lossless one. `name` labels errors.
std::vector<uint8_t> encodeWebp(const RgbaImage &image, int quality, const std::string &name);

} // namespace cli::image::detail

#endif
