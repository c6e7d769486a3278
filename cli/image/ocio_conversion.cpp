/*
 * Converts RGBA float pixels between a named color space and the default display and view of an
 * OpenColorIO config, in either direction. The constructor does the work that depends on the
 * config: it loads the file, checks the color space, picks display and view, and builds a
 * processor for each direction. apply then picks one of the two and runs it over the caller's
 * buffer. A missing way back is kept as a message and becomes an error when that direction is
 * asked for.
 */
#include "cli/image/ocio_conversion.h"

#include <OpenColorIO/OpenColorIO.h>

#include "cli/image/color_conversion.h"

namespace OCIO = OCIO_NAMESPACE;

namespace cli::image::detail {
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

// Defined here so that the header needs no OpenColorIO include; the destructor is defaulted in
// this file because unique_ptr must see the full type to delete it. A null fromDisplay means there
// is no way back.
struct OcioConversion::Processors {
    OCIO::ConstCPUProcessorRcPtr toDisplay, fromDisplay;
};

OcioConversion::OcioConversion(const std::string &configPath, const std::string &colorSpace)
    : processors_(new Processors) {
    const OCIO::ConstConfigRcPtr config = loadConfig(configPath);
    if (!config->getColorSpace(colorSpace.c_str()))
        throw UnknownColorSpace(configPath + ": no color space \"" + colorSpace +
                                "\"; the config defines " + spacesOf(config));
    display_ = config->getDefaultDisplay();
    // Views belong to a display, so without a display there is none to ask for, and the test below
    // reports both cases.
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

OcioConversion::~OcioConversion() = default;

void OcioConversion::apply(bool inverse, float *rgba, int width, int height) const {
    const OCIO::ConstCPUProcessorRcPtr &processor =
        inverse ? processors_->fromDisplay : processors_->toDisplay;
    // Only the way back can be null here, since the constructor throws when the forward processor
    // fails; backProblem_ therefore holds the reason.
    if (!processor)
        throw ImageError(backProblem_);
    if (width < 1 || height < 1)
        return;
    // Wraps the caller's memory without a copy: rgba must hold width * height * 4 floats, with no
    // padding between rows.
    OCIO::PackedImageDesc packed(rgba, width, height, 4);
    processor->apply(packed);
}

std::string ocioColorSpaces(const std::string &configPath) {
    return spacesOf(loadConfig(configPath));
}

} // namespace cli::image::detail
