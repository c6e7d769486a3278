// PNG decoding of every color type to 8-bit RGBA, and 8-bit RGBA encoding.
#ifndef LENSMIST_CLI_IMAGE_PNG_CODEC_H
#define LENSMIST_CLI_IMAGE_PNG_CODEC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/image/image_io.h"

namespace cli::image::detail {

// `name` only labels error messages.
RgbaImage decodePng(const uint8_t *data, size_t size, const std::string &name);

// The fast path of decodePng for a sound 8-bit RGBA PNG without interlacing,
// with the same pixels; false (`image` untouched) for any other file.
bool decodePlainRgba8(const uint8_t *data, size_t size, RgbaImage &image);

constexpr int kPngCompressionLevel = 1; // fast: the tool writes every frame

// On the threads of the work pool; the bytes written do not depend on their number.
std::vector<uint8_t> encodePng(const RgbaImage &image, const std::string &name);

} // namespace cli::image::detail

#endif
