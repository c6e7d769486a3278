#include "cli/image/color_conversion.h"

#include <OpenColorIO/OpenColorIO.h>

#include "cli/image/image_checks.h"
#include "cli/image/srgb.h"

namespace OCIO = OCIO_NAMESPACE;

namespace cli::image {
namespace {

// Precise arithmetic only (no fast pow), so that a file converts the same everywhere.
constexpr OCIO::OptimizationFlags kOptimization = OCIO::OPTIMIZATION_LOSSLESS;

OCIO::ConstConfigRcPtr loadConfig(const std::string &path) {
    try {
        return OCIO::Config::CreateFromFile(path.c_str());
    } catch (const OCIO::Exception &error) {
        throw ImageError(path + ": not an OpenColorIO config the tool can read (" + error.what() +
                         ")");
    }
}

std::string spacesOf(const OCIO::ConstConfigRcPtr &config) {
    std::string names;
    for (int i = 0; i < config->getNumColorSpaces(); ++i)
        names += (names.empty() ? "" : ", ") + std::string(config->getColorSpaceNameByIndex(i));
    return names.empty() ? "none" : names;
}

} // namespace

struct ColorConversion::Processors {
    OCIO::ConstCPUProcessorRcPtr toDisplay, fromDisplay;
};

ColorConversion::ColorConversion(const std::string &configPath, const std::string &colorSpace)
    : configPath_(configPath), colorSpace_(colorSpace), processors_(new Processors) {
    const OCIO::ConstConfigRcPtr config = loadConfig(configPath);
    if (!config->getColorSpace(colorSpace.c_str()))
        throw UnknownColorSpace(configPath + ": no color space \"" + colorSpace +
                                "\"; the config defines " + spacesOf(config));
    display_ = config->getDefaultDisplay();
    view_ = display_.empty() ? "" : config->getDefaultView(display_.c_str());
    if (display_.empty() || view_.empty())
        throw ImageError(configPath + ": the config has no display and view to show color on");
    OCIO::DisplayViewTransformRcPtr transform = OCIO::DisplayViewTransform::Create();
    transform->setSrc(colorSpace.c_str());
    transform->setDisplay(display_.c_str());
    transform->setView(view_.c_str());
    try {
        processors_->toDisplay = config->getProcessor(transform, OCIO::TRANSFORM_DIR_FORWARD)
                                     ->getOptimizedCPUProcessor(kOptimization);
    } catch (const OCIO::Exception &error) {
        throw ImageError(configPath + ": cannot convert " + colorSpace + " to the display " +
                         display_ + ", view " + view_ + " (" + error.what() + ")");
    }
    // The way back serves float outputs only; a view that cannot be inverted
    // refuses those, not the conversion.
    try {
        processors_->fromDisplay = config->getProcessor(transform, OCIO::TRANSFORM_DIR_INVERSE)
                                       ->getOptimizedCPUProcessor(kOptimization);
    } catch (const OCIO::Exception &error) {
        backProblem_ = configPath + ": cannot convert the display " + display_ + ", view " + view_ +
                       " back to " + colorSpace + " (" + error.what() + ")";
    }
}

ColorConversion::~ColorConversion() = default;

std::string ColorConversion::describe() const {
    return colorSpace_ + " to the display " + display_ + ", view " + view_ + " (config " +
           configPath_ + ")";
}

RgbaImage ColorConversion::toDisplay(const FloatImage &image) const {
    if (image.width < 0 || image.height < 0 ||
        image.rgba.size() != size_t(image.width) * size_t(image.height) * 4)
        throw ImageError("the color image is malformed");
    std::vector<float> converted = image.rgba;
    RgbaImage result;
    result.width = image.width;
    result.height = image.height;
    result.pixels.resize(converted.size());
    if (!converted.empty()) {
        OCIO::PackedImageDesc packed(converted.data(), image.width, image.height, 4);
        processors_->toDisplay->apply(packed);
    }
    for (size_t i = 0; i < converted.size(); ++i)
        result.pixels[i] = detail::unitToByte(i % 4 == 3 ? image.rgba[i] : converted[i]);
    return result;
}

FloatImage ColorConversion::fromDisplay(const RgbaImage &image) const {
    if (!processors_->fromDisplay)
        throw ImageError(backProblem_);
    detail::checkRgbaImage(image, "the color image");
    FloatImage result;
    result.width = image.width;
    result.height = image.height;
    result.rgba.resize(image.pixels.size());
    for (size_t i = 0; i < image.pixels.size(); ++i)
        result.rgba[i] = float(image.pixels[i]) / 255.0f;
    if (!result.rgba.empty()) {
        OCIO::PackedImageDesc packed(result.rgba.data(), image.width, image.height, 4);
        processors_->fromDisplay->apply(packed);
    }
    for (size_t i = 3; i < result.rgba.size(); i += 4)
        result.rgba[i] = float(image.pixels[i]) / 255.0f;
    return result;
}

std::string colorSpacesOf(const std::string &configPath) {
    return spacesOf(loadConfig(configPath));
}

} // namespace cli::image
