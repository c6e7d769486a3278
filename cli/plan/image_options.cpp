/*
 * Checks the image options of the command line and makes them ready for the readers and writers.
 * prepareImageConventions settles the depth convention first, then the color conversion, then the
 * quality, and the first fault ends it with a ToolError. imageOptionArguments goes the other way
 * and writes the options back as arguments, without checking them.
 */
#include "cli/plan/image_options.h"

#include "cli/base/tool_error.h"
#include "cli/plan/input_files.h"

#include <cstdlib>
#include <locale>
#include <sstream>

namespace cli {

namespace {

// The shortest text that reads back as `value`, or 6 digits for a message.
std::string numberText(double value, bool exact = false) {
    // Tries one more digit until the text reads back as the same number: 1234567.5 fails with 6
    // and 7 digits and passes with 8. It stops at 17, which is enough for a double, so the loop
    // ends even for a value that never compares equal. The classic locale keeps the decimal point
    // and leaves out digit grouping.
    for (int digits = 6;; ++digits) {
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text.precision(digits);
        text << value;
        if (!exact || digits >= 17 || std::stod(text.str()) == value)
            return text.str();
    }
}

cli::image::DepthConvention depthConventionOf(const ImageOptions &options) {
    cli::image::DepthConvention convention;
    // The name is looked up and stored in convention.kind in the same call, so the test for a map
    // has to come after it. An empty name leaves the convention's default kind.
    if (!options.depthKind.empty() &&
        !cli::image::depthKindOfName(options.depthKind, convention.kind))
        throw ToolError(EXIT_USAGE, "--depth-kind must be distance, inverse or map, not \"" +
                                        options.depthKind + "\"");
    const bool map = convention.kind == cli::image::DepthKind::Map;
    // Range and near end mean something for a map only. They are refused for the other kinds
    // rather than ignored, so that a forgotten --depth-kind map is noticed.
    if (!map && !options.depthRange.empty())
        throw ToolError(EXIT_USAGE, "--depth-range gives the distances of a depth map's ends: "
                                    "it needs --depth-kind map");
    if (!map && !options.depthNear.empty())
        throw ToolError(EXIT_USAGE, "--depth-near says which end of a depth map is near: it "
                                    "needs --depth-kind map");
    if (!map)
        return convention;
    if (options.depthRange.size() != 2)
        throw ToolError(EXIT_USAGE, "--depth-kind map needs --depth-range NEAR FAR: the "
                                    "distances from the camera of the map's near and far ends");
    // The order matters: the first number belongs to the near end, the second to the far end.
    convention.nearDistance = options.depthRange[0];
    convention.farDistance = options.depthRange[1];
    // Both an empty option and "white" keep the convention's default; only "black" changes it.
    if (options.depthNear == "black")
        convention.whiteNear = false;
    else if (!options.depthNear.empty() && options.depthNear != "white")
        throw ToolError(EXIT_USAGE,
                        "--depth-near must be white or black, not \"" + options.depthNear + "\"");
    try {
        cli::image::checkDepthConvention(convention);
    } catch (const cli::image::ImageError &error) {
        throw ToolError(EXIT_USAGE, std::string("--depth-range ") +
                                        numberText(convention.nearDistance) + " " +
                                        numberText(convention.farDistance) + ": " + error.what());
    }
    return convention;
}

std::shared_ptr<const cli::image::ColorConversion> colorConversionOf(const ImageOptions &options) {
    // Without a color space there is no conversion, and the null result selects the fixed sRGB
    // rules. A config given by --ocio is then an error, but one set in OCIO is not even looked at,
    // as it may be set for other programs.
    if (options.colorSpace.empty()) {
        if (!options.ocioPath.empty())
            throw ToolError(EXIT_USAGE, "--ocio " + options.ocioPath +
                                            " needs --colorspace NAME: the color space of the "
                                            "color pass in the config");
        return nullptr;
    }
    std::string config = options.ocioPath;
    const char *role = "--ocio file";
    // --ocio wins over the environment, and an empty OCIO counts as not set. The role changes with
    // the source, so that a message about the file tells where its path came from.
    if (config.empty()) {
        const char *fromEnvironment = std::getenv("OCIO");
        if (fromEnvironment == nullptr || *fromEnvironment == '\0')
            throw ToolError(EXIT_USAGE, "--colorspace " + options.colorSpace +
                                            " names a color space of an OpenColorIO config: "
                                            "set OCIO to the config file, or give --ocio FILE");
        config = fromEnvironment;
        role = "OpenColorIO config (from OCIO)";
    }
    requireReadableFile(config, role);
    try {
        // A color space the config does not define is a usage error, while other faults of the
        // config count as input errors.
        return std::make_shared<const cli::image::ColorConversion>(config, options.colorSpace);
    } catch (const cli::image::UnknownColorSpace &error) {
        throw ToolError(EXIT_USAGE, std::string("--colorspace: ") + error.what());
    } catch (const cli::image::ImageError &error) {
        throw ToolError(EXIT_INPUT, error.what());
    }
}

} // namespace

ImageConventions prepareImageConventions(const ImageOptions &options) {
    ImageConventions conventions;
    conventions.depth = depthConventionOf(options);
    conventions.depthKindGiven = !options.depthKind.empty();
    conventions.color = colorConversionOf(options);
    // A given 0 is refused here, because 0 in the conventions stands for a quality that was not
    // given.
    if (options.quality && (*options.quality < 1 || *options.quality > 100))
        throw ToolError(EXIT_USAGE, "--quality must be 1 to 100");
    conventions.quality = options.quality.value_or(0);
    return conventions;
}

// Options not given are left out. A config found through OCIO is not among the arguments, so the
// process that gets them needs the same environment. The range is written with enough digits to
// read back unchanged.
std::vector<std::string> imageOptionArguments(const ImageOptions &options) {
    std::vector<std::string> arguments;
    if (!options.depthKind.empty())
        arguments.insert(arguments.end(), {"--depth-kind", options.depthKind});
    if (options.depthRange.size() == 2)
        arguments.insert(arguments.end(), {"--depth-range", numberText(options.depthRange[0], true),
                                           numberText(options.depthRange[1], true)});
    if (!options.depthNear.empty())
        arguments.insert(arguments.end(), {"--depth-near", options.depthNear});
    if (!options.colorSpace.empty())
        arguments.insert(arguments.end(), {"--colorspace", options.colorSpace});
    if (!options.ocioPath.empty())
        arguments.insert(arguments.end(), {"--ocio", options.ocioPath});
    if (options.quality)
        arguments.insert(arguments.end(), {"--quality", std::to_string(*options.quality)});
    return arguments;
}

} // namespace cli
