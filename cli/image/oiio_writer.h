// TIFF, JPEG, DPX, Targa and Radiance HDR files of the tool's 8-bit
// result, through OpenImageIO, in memory.
#ifndef LENSMIST_CLI_IMAGE_OIIO_WRITER_H
#define LENSMIST_CLI_IMAGE_OIIO_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "cli/image/image_io.h"

namespace cli::image::detail {

// As encodeImage describes it for these formats.
std::vector<uint8_t> encodeOiio(const RgbaImage &image, ImageFormat format, const std::string &name,
                                const EncodeOptions &options);

} // namespace cli::image::detail

#endif
