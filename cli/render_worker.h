// One worker of a render: its own host services, scene, host and filter
// instance, so that workers on different threads share nothing but the loaded
// module. Built on the main thread, where the handler is activated; `render`
// may then run on a thread of its own.
#ifndef LENSMIST_CLI_RENDER_WORKER_H
#define LENSMIST_CLI_RENDER_WORKER_H

#include "frame_plan.h"
#include "harness/filter_host.h"
#include "harness/scene.h"
#include "harness/settings_file.h"
#include "progress_bar.h"
#include "run_warnings.h"
#include "scene_file.h"

#include <functional>
#include <optional>
#include <string>

namespace cli {

// Seconds spent in each phase of the frames a worker rendered.
struct PhaseTimes {
    double decode = 0.0;
    double pass = 0.0;
    double encode = 0.0;
};

class RenderWorker {
public:
    // Throws HostError when the module does not give a working instance.
    RenderWorker(const harness::ModuleFile &module, const SceneDescription &scene,
                 const harness::FilterSettings &settings, std::string depthChannel);

    // The settings the instance holds, as its saveInstance reports them.
    const harness::FilterSettings &heldSettings() const { return held_; }

    // Decodes the job's inputs, runs the module's pass on them and writes the
    // result (and the focus map and contact sheet when asked). Throws ToolError;
    // when `shouldStop` turns true the module is asked to stop at its next
    // progress step and nothing is written for the frame.
    void render(const FrameJob &job, int slot, ProgressBar &progress,
                const std::function<bool()> &shouldStop, PhaseTimes &times);

    // Paths written by the last render, in order.
    const std::vector<std::string> &written() const { return written_; }
    // The depth pass of the last render: its range and NaN pixels.
    const DepthSummary &depthSummary() const { return depthSummary_; }

private:
    harness::HostServices services_;
    harness::Scene scene_;
    harness::FilterHost host_;
    std::optional<harness::FilterInstance> instance_;
    harness::FilterSettings held_;
    std::string depthChannel_;
    std::vector<std::string> written_;
    DepthSummary depthSummary_;
};

} // namespace cli

#endif
