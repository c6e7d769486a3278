// `lensmist render`: the whole run, from the checked request to the files.
#ifndef LENSMIST_CLI_RENDER_RENDER_COMMAND_H
#define LENSMIST_CLI_RENDER_RENDER_COMMAND_H

#include "cli/base/console.h"
#include "cli/plan/render_plan.h"
#include "cli/plan/render_request.h"
#include "cli/render/render_worker.h"

#include <cstddef>
#include <vector>

namespace cli {

struct RenderReport {
    size_t framesPlanned = 0;
    size_t framesWritten = 0;
    int workers = 0;
    PhaseTimes times; // summed over all workers
    double wallSeconds = 0.0;
};

// Throws ToolError with the exit code and message of the first failure; a
// render interrupted by a signal throws with 128 + the signal's number.
RenderReport runRender(const RenderRequest &request, Console &console, bool showProgress);

} // namespace cli

#endif
