// OpenEXR encoding of an 8-bit sRGB image as linear light, for compositing.
#ifndef LENSMIST_CLI_IMAGE_EXR_WRITER_H
#define LENSMIST_CLI_IMAGE_EXR_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "cli/image/image_io.h"

namespace cli::image::detail {

// Half-float RGBA, ZIP compressed, one scan-line part. Red, green and blue are
// the sRGB bytes decoded to linear light and multiplied by alpha (byte / 255),
// as OpenEXR stores color. `name` only labels error messages.
std::vector<uint8_t> encodeExr(const RgbaImage &image, const std::string &name);

// The same file with the color of `linear` (straight, as large as `image`)
// multiplied by the image's alpha instead of its sRGB bytes decoded.
std::vector<uint8_t> encodeExrLinear(const RgbaImage &image, const FloatImage &linear,
                                     const std::string &name);

} // namespace cli::image::detail

#endif
