// Linear light to 8-bit sRGB, as a compositor converts for display.
#ifndef LENSMIST_CLI_IMAGE_SRGB_H
#define LENSMIST_CLI_IMAGE_SRGB_H

#include <cstdint>

namespace cli::image::detail {

// The sRGB transfer function of a linear value clamped to [0, 1]; NaN gives 0.
double srgbEncode(double linear);

// round(255 * srgbEncode(linear)), computed directly.
uint8_t linearToSrgb8Reference(float linear);

// The same byte for every float, by tables of the 255 thresholds.
uint8_t linearToSrgb8(float linear);

// The linear light of an sRGB-encoded byte: the inverse of srgbEncode at byte / 255.
float srgbDecode8(uint8_t byte);

// round(255 * clamp(value, 0, 1)); NaN gives 0.
uint8_t unitToByte(float value);

} // namespace cli::image::detail

#endif
