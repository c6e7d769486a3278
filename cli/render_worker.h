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
#include "output_target.h"
#include "progress_bar.h"
#include "scene_file.h"
#include "tool_error.h"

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

// A frame left unfinished because the render was asked to stop; `where` says
// how far it got ("stopped before its pass").
class FrameStopped : public ToolError {
public:
    FrameStopped(const std::string &message, std::string where)
        : ToolError(EXIT_INTERRUPTED, message), where_(std::move(where)) {}
    const std::string &where() const { return where_; }

private:
    std::string where_;
};

class RenderWorker {
public:
    // Throws HostError when the module does not give a working instance.
    // `targets` holds every output path of the jobs it will render.
    RenderWorker(const harness::ModuleFile &module, const SceneDescription &scene,
                 const harness::FilterSettings &settings, std::string depthChannel,
                 const OutputTargets &targets);

    // The settings the instance holds, as its saveInstance reports them.
    const harness::FilterSettings &heldSettings() const { return held_; }

    // Decodes the job's inputs, runs the module's pass on them and prepares the
    // result (and the focus map and contact sheet when asked) for writing.
    // Throws ToolError; when `shouldStop` turns true the module is asked to stop
    // at its next progress step and nothing is prepared for the frame.
    void render(const FrameJob &job, int slot, ProgressBar &progress,
                const std::function<bool()> &shouldStop, PhaseTimes &times);

    // The outputs prepared by the last render, in order, to be committed.
    std::vector<PreparedOutput> takeOutputs() { return std::move(prepared_); }

private:
    harness::HostServices services_;
    harness::Scene scene_;
    harness::FilterHost host_;
    std::optional<harness::FilterInstance> instance_;
    harness::FilterSettings held_;
    std::string depthChannel_;
    const OutputTargets &targets_;
    std::vector<PreparedOutput> prepared_;
};

} // namespace cli

#endif
