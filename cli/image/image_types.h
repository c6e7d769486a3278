// The images the tool works on, in memory, and the error of their readers and encoders.
#ifndef LENSMIST_CLI_IMAGE_IMAGE_TYPES_H
#define LENSMIST_CLI_IMAGE_IMAGE_TYPES_H

#include <cstdint>
#include <stdexcept>
#include <string>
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
    std::string channel;         // the channel read; "" for the only channel of a grey image
    bool integerSamples = false; // stored as integers: the values are fractions of their range
};

// Linear RGBA floats, interleaved, row-major, as stored (OpenEXR: color
// premultiplied by alpha); integer samples as fractions of their range.
struct FloatImage {
    int width = 0, height = 0;
    std::vector<float> rgba;
};

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A depth file without the depth channel asked for (or, none asked for, without
// one of the usual names); the message lists the channels present.
class MissingDepthChannel : public ImageError {
public:
    using ImageError::ImageError;
};

} // namespace cli::image

#endif
