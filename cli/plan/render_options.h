// The options of `lensmist render`, registered on any CLI11 app that renders
// (the render command itself, and later commands that hand a render on).
#ifndef LENSMIST_CLI_PLAN_RENDER_OPTIONS_H
#define LENSMIST_CLI_PLAN_RENDER_OPTIONS_H

#include "cli/plan/image_options.h"
#include "cli/plan/render_request.h"

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

// Binds every render option and the two file arguments to `request`, which
// must outlive the app. Values that mean nothing (an empty number, a blur
// that is not a whole number) are refused while parsing, naming the option.
void addRenderOptions(CLI::App &app, RenderRequest &request);

// The frame's files: COLOR and DEPTH.
void addInputArguments(CLI::App &app, RenderRequest &request);

// The options that say what the frame is: the scene and the focus, the
// filter's amounts, the fields and times, the settings, the depth channel and
// the image options.
void addFrameOptions(CLI::App &app, RenderRequest &request);

// --frames A-B: a sequence, its paths holding the frame number.
void addFramesOption(CLI::App &app, RenderRequest &request);

// --engine module|direct.
void addEngineOption(CLI::App &app, RenderRequest &request);

// The `lensmist render` command line that renders what `request` asks for,
// written from the same declarations: the files, the options that say what
// the frame is, --frames, --engine (when not the default), --module, --force,
// --no-sync and -o. The words are unquoted.
std::vector<std::string> renderCommandLine(const RenderRequest &request);

// --focus-area and --blur, the two amounts of the filter, for every command
// that sets them.
void addBlurOptions(CLI::App &app, std::optional<double> &focusArea,
                    std::optional<int> &blurAmount);

// --force and --no-sync, how every command that writes files replaces them.
void addWriteOptions(CLI::App &app, bool &force, bool &noSync);

// --max-pixels, the largest input frame taken, for every command that reads one.
void addMaxPixelsOption(CLI::App &app);

// The options that pick the frame's fields and times (--fields, --no-fields,
// --start, --end), for every command that renders a frame.
void addFrameTimingOptions(CLI::App &app, std::optional<bool> &fields,
                           std::optional<double> &startTime, std::optional<double> &endTime);

// --depth-kind, --depth-range, --depth-near, --colorspace, --ocio and
// --quality, for every command that reads passes or writes a result (part
// of addFrameOptions).
void addImageOptions(CLI::App &app, ImageOptions &options);

// The help's closing text: the module file, frame patterns, times, names,
// Ctrl-C and the exit codes.
std::string renderHelpFooter();

} // namespace cli

#endif
