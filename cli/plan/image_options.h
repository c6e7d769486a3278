// How the tool reads its inputs and encodes its outputs beyond their formats:
// the depth pass's convention, the color's color space under an OpenColorIO
// config, the quality of lossy outputs.
#ifndef LENSMIST_CLI_PLAN_IMAGE_OPTIONS_H
#define LENSMIST_CLI_PLAN_IMAGE_OPTIONS_H

#include "cli/image/color_conversion.h"
#include "cli/image/depth_convention.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// As given on the command line; empty: not given.
struct ImageOptions {
    std::string depthKind;          // distance, inverse or map
    std::vector<double> depthRange; // map: the distances of its near and far ends
    std::string depthNear;          // map: white or black, the near end
    std::string colorSpace;         // the color's color space in the config
    std::string ocioPath;           // the config; else $OCIO
    std::optional<int> quality;     // JPEG and WebP outputs
};

// The options checked and made ready.
struct ImageConventions {
    cli::image::DepthConvention depth;
    bool depthKindGiven = false;
    std::shared_ptr<const cli::image::ColorConversion> color; // null: the fixed sRGB rules
    int quality = 0;                                          // 0: each format's default
};

// Throws ToolError: usage for options that contradict each other (a range
// without --depth-kind map, --colorspace without a config, a color space the
// config does not define), input for a config that cannot be read.
ImageConventions prepareImageConventions(const ImageOptions &options);

// The options as arguments that give them again to `lensmist render`.
std::vector<std::string> imageOptionArguments(const ImageOptions &options);

} // namespace cli

#endif
