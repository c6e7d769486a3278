/*
 * Converts whole images between a named color space and display bytes through the formats
 * library's function table. The constructor opens one conversion and keeps the display, the view
 * and the reason the way back may be closed; toDisplay and fromDisplay then run that handle
 * forward or inverted over float RGBA buffers. Both take alpha from the input image, so whatever
 * the transform does to it is dropped.
 */
#include "cli/image/color_conversion.h"

#include "cli/image/formats_calls.h"
#include "cli/image/formats_library.h"
#include "cli/image/image_checks.h"
#include "cli/image/srgb.h"

namespace cli::image {

// The formats library's conversion, closed with it.
struct ColorConversion::Processors {
    const LensmistFormatsTable *table = nullptr;
    void *conversion = nullptr;
    // The handle is still null when opening failed, and then there is nothing to close. The table
    // is set before the handle, so it is there whenever a close is needed.
    ~Processors() {
        if (conversion != nullptr)
            table->closeConversion(conversion);
    }
    void apply(bool inverse, std::vector<float> &rgba, int width, int height) const {
        formats::Result result;
        formats::check(table->applyConversion(conversion, inverse ? 1 : 0, rgba.data(), width,
                                              height, &result.c),
                       result);
    }
};

ColorConversion::ColorConversion(const std::string &configPath, const std::string &colorSpace)
    : configPath_(configPath), colorSpace_(colorSpace), processors_(new Processors) {
    processors_->table = &formatsTable(configPath);
    formats::Result result;
    formats::check(
        processors_->table->openConversion(configPath.c_str(), colorSpace.c_str(), &result.c),
        result);
    processors_->conversion = result.c.conversion;
    display_ = result.display;
    view_ = result.view;
    backProblem_ = result.backProblem;
}

// Defined here because the unique_ptr can delete Processors only where that type is complete.
ColorConversion::~ColorConversion() = default;

std::string ColorConversion::describe() const {
    return colorSpace_ + " to the display " + display_ + ", view " + view_ + " (config " +
           configPath_ + ")";
}

RgbaImage ColorConversion::toDisplay(const FloatImage &image) const {
    // Negative sizes are ruled out before the casts, which would turn them into huge values.
    if (image.width < 0 || image.height < 0 ||
        image.rgba.size() != size_t(image.width) * size_t(image.height) * 4)
        throw ImageError("the color image is malformed");
    // The conversion overwrites its buffer, so it gets a copy and the original stays available for
    // alpha.
    std::vector<float> converted = image.rgba;
    RgbaImage result;
    result.width = image.width;
    result.height = image.height;
    result.pixels.resize(converted.size());
    if (!converted.empty())
        processors_->apply(false, converted, image.width, image.height);
    for (size_t i = 0; i < converted.size(); ++i)
        result.pixels[i] = detail::unitToByte(i % 4 == 3 ? image.rgba[i] : converted[i]);
    return result;
}

FloatImage ColorConversion::fromDisplay(const RgbaImage &image) const {
    if (!backProblem_.empty())
        throw ImageError(backProblem_);
    detail::checkRgbaImage(image, "the color image");
    FloatImage result;
    result.width = image.width;
    result.height = image.height;
    result.rgba.resize(image.pixels.size());
    for (size_t i = 0; i < image.pixels.size(); ++i)
        result.rgba[i] = float(image.pixels[i]) / 255.0f;
    if (!result.rgba.empty())
        processors_->apply(true, result.rgba, image.width, image.height);
    // Alpha went through the inverse transform with the rest, so it is set again from its byte: 51
    // gives 0.2.
    for (size_t i = 3; i < result.rgba.size(); i += 4)
        result.rgba[i] = float(image.pixels[i]) / 255.0f;
    return result;
}

std::string colorSpacesOf(const std::string &configPath) {
    formats::Result result;
    formats::check(formatsTable(configPath).colorSpaces(configPath.c_str(), &result.c), result);
    return result.colorSpaces;
}

} // namespace cli::image
