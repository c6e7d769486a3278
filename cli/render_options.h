// The options of `lensmist render`, registered on any CLI11 app that renders
// (the render command itself, and later commands that hand a render on).
#ifndef LENSMIST_CLI_RENDER_OPTIONS_H
#define LENSMIST_CLI_RENDER_OPTIONS_H

#include "render_request.h"

#include <string>

namespace CLI {
class App;
}

namespace cli {

// Binds every render option and the two file arguments to `request`, which
// must outlive the app. Values that mean nothing (an empty number, a blur
// that is not a whole number) are refused while parsing, naming the option.
void addRenderOptions(CLI::App &app, RenderRequest &request);

// The help's closing text: the module file, frame patterns, times, names,
// Ctrl-C and the exit codes.
std::string renderHelpFooter();

} // namespace cli

#endif
