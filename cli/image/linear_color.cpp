/*
 * Converts linear float pixels to 8-bit RGBA in one pass, stepping the input by its channel count
 * and the output by four.
 */
#include "cli/image/image_io.h"

#include "cli/image/srgb.h"

namespace cli::image {

RgbaImage colorFromLinear(const float *pixels, int width, int height, int channels) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    // Widened before multiplying, so large frames do not overflow int.
    const size_t count = size_t(width) * size_t(height);
    image.pixels.resize(count * 4);
    uint8_t *out = image.pixels.data();
    for (size_t i = 0; i < count; ++i, pixels += channels, out += 4) {
        out[0] = detail::linearToSrgb8(pixels[0]);
        out[1] = detail::linearToSrgb8(pixels[1]);
        out[2] = detail::linearToSrgb8(pixels[2]);
        // Alpha is scaled without the sRGB curve, as it is coverage, not light.
        out[3] = channels == 4 ? detail::unitToByte(pixels[3]) : 255;
    }
    return image;
}

} // namespace cli::image
