// `lensmist render`: the whole run, from the checked request to the files.
#ifndef LENSMIST_CLI_RENDER_COMMAND_H
#define LENSMIST_CLI_RENDER_COMMAND_H

#include "console.h"
#include "render_request.h"
#include "render_worker.h"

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

// Every check `runRender` makes before its first frame: the options, the
// inputs, the outputs, the module and the settings it reads. Returns
// the frames the render would write; throws ToolError as `runRender` does.
std::vector<FrameJob> checkRender(const RenderRequest &request);

// Throws ToolError with the exit code and message of the first failure; a
// render interrupted by a signal throws with 128 + the signal's number.
RenderReport runRender(const RenderRequest &request, Console &console, bool showProgress);

} // namespace cli

#endif
