// OpenEXR color and depth from a file's bytes, into the display window.
#ifndef LENSMIST_CLI_IMAGE_EXR_READER_H
#define LENSMIST_CLI_IMAGE_EXR_READER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/image/image_io.h"

namespace cli::image::detail {

// `name` only labels error messages.
RgbaImage decodeExrColor(const uint8_t *data, size_t size, const std::string &name);
DepthImage decodeExrDepth(const uint8_t *data, size_t size, const std::string &name,
                          const std::string &channel);
ColorAndDepth decodeExrColorAndDepth(const uint8_t *data, size_t size, const std::string &name,
                                     const std::string &channel);
FloatImage decodeExrColorFloat(const uint8_t *data, size_t size, const std::string &name);

} // namespace cli::image::detail

#endif
