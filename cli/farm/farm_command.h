// `lensmist farm submit` and `lensmist farm status`: a frame range rendered as
// a Slurm job array, and which of its frames are written.
#ifndef LENSMIST_CLI_FARM_FARM_COMMAND_H
#define LENSMIST_CLI_FARM_FARM_COMMAND_H

#include "cli/base/console.h"
#include "cli/plan/render_request.h"

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace cli {

struct FarmSubmitRequest {
    RenderRequest render;
    int chunk = 0;
    std::string partition;
    bool print = false;
};

struct FarmStatusRequest {
    std::string frames;
    std::string outputPattern;
    std::string focusMapPattern;     // empty: none
    std::string contactSheetPattern; // empty: none
};

struct FarmCommands {
    CLI::App *submit = nullptr;
    CLI::App *status = nullptr;
};

// Adds `farm` with its two commands to `app`; `addRenderOptions` puts the
// render command's options on `submit`, bound to `submitRequest.render`.
FarmCommands addFarmCommands(CLI::App &app, FarmSubmitRequest &submitRequest,
                             FarmStatusRequest &statusRequest,
                             const std::function<void(CLI::App &)> &addRenderOptions);

// Checks the render as `lensmist render` does, then submits the job array
// with sbatch (or, with --print, shows its script). `submit` is the parsed
// command, whose render options each task is given. Returns the exit code.
int runFarmSubmit(const CLI::App &submit, const FarmSubmitRequest &request, Console &console);

// Lists the frames written, the frames missing and those of them that are
// there but incomplete; EXIT_OUTPUT while any is missing.
int runFarmStatus(const FarmStatusRequest &request, Console &console);

} // namespace cli

#endif
