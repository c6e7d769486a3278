// Color of a named color space of an OpenColorIO config to the 8-bit sRGB
// the filter works in (the config's default display and view), and back.
#ifndef LENSMIST_CLI_IMAGE_COLOR_CONVERSION_H
#define LENSMIST_CLI_IMAGE_COLOR_CONVERSION_H

#include <memory>
#include <string>

#include "cli/image/image_io.h"

namespace cli::image {

// A color space the config does not define; the message lists those it does.
class UnknownColorSpace : public ImageError {
public:
    using ImageError::ImageError;
};

class ColorConversion {
public:
    // Throws ImageError for a config that cannot be read or a color space the
    // display and view cannot show, UnknownColorSpace for a color space the
    // config does not define.
    ColorConversion(const std::string &configPath, const std::string &colorSpace);
    ~ColorConversion();
    ColorConversion(const ColorConversion &) = delete;
    ColorConversion &operator=(const ColorConversion &) = delete;

    // "ACEScg to the display sRGB, view Standard (config studio.ocio)"
    std::string describe() const;

    // The display's encoded color, clamped to [0, 1] and rounded to bytes;
    // alpha as a fraction (clamped, rounded), untouched by the transform.
    RgbaImage toDisplay(const FloatImage &image) const;

    // The color space's values of 8-bit display color (alpha: byte / 255).
    // ImageError when the display's view cannot be inverted (backProblem()).
    FloatImage fromDisplay(const RgbaImage &image) const;

    // Why fromDisplay cannot work, or "".
    const std::string &backProblem() const { return backProblem_; }

private:
    struct Processors;
    std::string configPath_, colorSpace_, display_, view_;
    std::string backProblem_;
    std::unique_ptr<Processors> processors_;
};

// The names of the color spaces `configPath` defines, comma-separated; for help texts.
std::string colorSpacesOf(const std::string &configPath);

} // namespace cli::image

#endif
