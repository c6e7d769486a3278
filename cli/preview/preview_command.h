// `lensmist preview`: its command line and the whole run, from the checked
// plan to Ctrl-C.
#ifndef LENSMIST_CLI_PREVIEW_PREVIEW_COMMAND_H
#define LENSMIST_CLI_PREVIEW_PREVIEW_COMMAND_H

#include "cli/base/console.h"
#include "cli/plan/render_request.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace cli::preview {

struct PreviewFlags {
    RenderRequest request;       // every option of `lensmist render` that says what a frame is
    std::string settingsOutPath; // --save-settings
    std::optional<int> frame;    // --frame N: the frame of --frames shown first
    int port = 0;
    bool openBrowser = false;
};

// Adds the `preview` subcommand to `app`, filling `flags` when it is parsed.
CLI::App *definePreview(CLI::App &app, PreviewFlags &flags);

// Serves the preview until Ctrl-C (or SIGTERM); returns the exit code. Throws
// ToolError, as `lensmist render` does, for what the plan refuses.
int runPreview(PreviewFlags flags, Console &console);

} // namespace cli::preview

#endif
