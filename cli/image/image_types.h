// The images the tool works on, in memory, and the error of their readers and encoders.
#ifndef LENSMIST_CLI_IMAGE_IMAGE_TYPES_H
#define LENSMIST_CLI_IMAGE_IMAGE_TYPES_H

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace cli::image {

// 8-bit RGBA, interleaved, row-major, sRGB-encoded color, straight alpha.
struct RgbaImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// Depth per pixel, row-major, exactly as stored in the file (NaN, inf and the
// sky's huge values are kept).
struct DepthImage {
    int width = 0, height = 0;
    std::vector<float> depth;
};

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace cli::image

#endif
