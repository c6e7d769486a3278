/*
 * Turns the preview's options, panel settings and clicked points into an argument list. Optional
 * parts are left out when empty, and a point's depth takes precedence over a chosen name for the
 * near and far ends. Each argument is its own string, with no shell quoting applied.
 */
#include "cli/preview/render_line.h"

#include "cli/preview/number_text.h"

#include <cstdio>
#include <cstdlib>

namespace cli::preview {

namespace {

// The shortest text that reads back as the same single-precision value.
std::string floatText(double value) {
    char text[40];
    // Nine digits are enough for every finite float. The float nearest 0.1, held as 0.10000000149,
    // stops at six digits with "0.1"; the one nearest 1/3 needs eight, "0.33333334".
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (static_cast<float>(std::strtod(text, nullptr)) == static_cast<float>(value))
            break;
    }
    return text;
}

} // namespace

std::vector<std::string> renderCommandLine(const PreviewOptions &options, const PanelSettings &s,
                                           const ClickPoints &points) {
    std::vector<std::string> args{"lensmist", "render", options.colorPath};
    // One file may serve as both colour and depth; it is then named once.
    if (options.depthPath != options.colorPath)
        args.push_back(options.depthPath);
    if (!options.scenePath.empty())
        args.insert(args.end(), {"--scene", options.scenePath});
    if (!options.depthChannel.empty())
        args.insert(args.end(), {"--depth-channel", options.depthChannel});
    if (const std::optional<double> depth = points.pointDepth(s.nearItem))
        args.insert(args.end(), {"--near-depth", numberText(*depth)});
    else if (!s.nearName.empty())
        args.insert(args.end(), {"--near", s.nearName});
    if (const std::optional<double> depth = points.pointDepth(s.farItem))
        args.insert(args.end(), {"--far-depth", numberText(*depth)});
    else if (!s.farName.empty())
        args.insert(args.end(), {"--far", s.farName});
    args.insert(args.end(),
                {"--focus-area", floatText(s.focusArea), "--blur", std::to_string(s.blurAmount)});
    args.push_back(options.fields ? "--fields" : "--no-fields");
    // Both times at zero count as no range; if either is set, both are passed.
    if (options.startTime != 0.0 || options.endTime != 0.0)
        args.insert(args.end(), {"--start", numberText(options.startTime), "--end",
                                 numberText(options.endTime)});
    if (!options.outputPath.empty())
        args.insert(args.end(), {"-o", options.outputPath});
    return args;
}

} // namespace cli::preview
