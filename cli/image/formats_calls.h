// The image functions of the formats library, called through its table: the
// same results and errors as oiio_reader.h, oiio_writer.h, webp_reader.h and
// webp_writer.h describe, plus ImageError when the library cannot be loaded.
#ifndef LENSMIST_CLI_IMAGE_FORMATS_CALLS_H
#define LENSMIST_CLI_IMAGE_FORMATS_CALLS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/image/formats_table.h"
#include "cli/image/image_io.h"

namespace cli::image::formats {

RgbaImage readColor(const std::string &path);
FloatImage readColorFloat(const std::string &path);
DepthImage readDepth(const std::string &path, const std::string &channel);
ColorAndDepth readColorAndDepth(const std::string &path, const std::string &channel);
RgbaImage decodeWebp(const uint8_t *data, size_t size, const std::string &name);
std::vector<uint8_t> encode(const RgbaImage &image, ImageFormat format, const std::string &name,
                            const EncodeOptions &options);

// What a call gives back, in the tool's memory.
struct Result {
    LensmistFormatsResult c;
    RgbaImage color;
    FloatImage colorFloat;
    DepthImage depth;
    std::vector<uint8_t> encoded;
    std::string error, display, view, backProblem, colorSpaces;
    Result();
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
};

// Throws the error `status` stands for, with the result's message.
void check(int32_t status, const Result &result);

} // namespace cli::image::formats

#endif
