// `lensmist preview`: its command line and the whole run, from the checked
// files to Ctrl-C.
#ifndef LENSMIST_CLI_PREVIEW_PREVIEW_COMMAND_H
#define LENSMIST_CLI_PREVIEW_PREVIEW_COMMAND_H

#include "cli/base/console.h"
#include "cli/preview/preview_session.h"

#include <CLI/CLI.hpp>

#include <optional>

namespace cli::preview {

struct PreviewFlags {
    PreviewOptions options;
    int port = 0;
    bool openBrowser = false;
    std::optional<bool> fields;
    std::optional<double> startTime, endTime;
};

// Adds the `preview` subcommand to `app`, filling `flags` when it is parsed.
CLI::App *definePreview(CLI::App &app, PreviewFlags &flags);

// Serves the preview until Ctrl-C (or SIGTERM); returns the exit code. Throws
// ToolError for files or a module that cannot be used.
int runPreview(PreviewFlags flags, Console &console);

} // namespace cli::preview

#endif
