// WebP color by libwebp: the bytes as stored, alpha straight (OpenImageIO
// would premultiply them).
#ifndef LENSMIST_CLI_IMAGE_WEBP_READER_H
#define LENSMIST_CLI_IMAGE_WEBP_READER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/image/image_io.h"

namespace cli::image::detail {

// `name` only labels error messages.
RgbaImage decodeWebp(const uint8_t *data, size_t size, const std::string &name);

} // namespace cli::image::detail

#endif
