// The options of `lensmist render`, registered on any CLI11 app that renders
// (the render command itself, and later commands that hand a render on).
#ifndef LENSMIST_CLI_PLAN_RENDER_OPTIONS_H
#define LENSMIST_CLI_PLAN_RENDER_OPTIONS_H

#include "cli/plan/render_request.h"

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace cli {

// Binds every render option and the two file arguments to `request`, which
// must outlive the app. Values that mean nothing (an empty number, a blur
// that is not a whole number) are refused while parsing, naming the option.
void addRenderOptions(CLI::App &app, RenderRequest &request);

// --focus-area and --blur, the two amounts of the filter, for every command
// that sets them.
void addBlurOptions(CLI::App &app, std::optional<double> &focusArea,
                    std::optional<int> &blurAmount);

// The options that pick the frame's fields and times (--fields, --no-fields,
// --start, --end), for every command that renders a frame.
void addFrameTimingOptions(CLI::App &app, std::optional<bool> &fields,
                           std::optional<double> &startTime, std::optional<double> &endTime);

// The help's closing text: the module file, frame patterns, times, names,
// Ctrl-C and the exit codes.
std::string renderHelpFooter();

} // namespace cli

#endif
