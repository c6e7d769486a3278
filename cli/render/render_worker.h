// One worker of a render: its own host services, scene, host and filter
// instance, so that workers on different threads share nothing but the loaded
// module. Built on the main thread, where the handler is activated; `render`
// may then run on a thread of its own.
#ifndef LENSMIST_CLI_RENDER_RENDER_WORKER_H
#define LENSMIST_CLI_RENDER_RENDER_WORKER_H

#include "cli/engine/module_engine.h"
#include "cli/plan/frame_plan.h"
#include "cli/plan/frame_inputs.h"
#include "cli/plan/image_options.h"
#include "harness/filter_host.h"
#include "harness/scene.h"
#include "harness/settings_file.h"
#include "cli/output/output_target.h"
#include "cli/base/progress_bar.h"
#include "cli/plan/run_warnings.h"
#include "cli/scene/scene_file.h"
#include "cli/base/tool_error.h"

#include <functional>
#include <memory>
#include <string>

namespace cli {

// Seconds spent in each phase of the frames a worker rendered.
struct PhaseTimes {
    double decode = 0.0;
    double pass = 0.0;
    double encode = 0.0;
};

// How a worker computes each frame: with the loaded module, in `parallel`
// bands at once, or with the direct engine on `parallel` threads.
struct EngineSetup {
    const harness::ModuleFile *module = nullptr; // null: the direct engine
    int parallel = 1;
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
    // Throws HostError when the module does not give working instances.
    // With the direct engine, `settings` are those an instance holds.
    // `targets` holds every output path of the jobs it will render.
    RenderWorker(const EngineSetup &engine, const SceneDescription &scene,
                 const harness::FilterSettings &settings, std::string depthChannel,
                 const OutputTargets &targets);

    // How the passes are read and the results encoded; by default the fixed rules.
    void setImageConventions(ImageConventions conventions) {
        conventions_ = std::move(conventions);
    }

    // Receives notes for the user, such as a module pass expected to be long.
    void setNotes(std::function<void(const std::string &)> notes) { notes_ = std::move(notes); }

    // The settings the instance holds, as its saveInstance reports them.
    const harness::FilterSettings &heldSettings() const { return held_; }

    // Decodes the job's inputs, runs the module's pass on them and prepares the
    // result (and the focus map and contact sheet when asked) for writing.
    // Throws ToolError; when `shouldStop` turns true the module is asked to stop
    // at its next progress step and nothing is prepared for the frame.
    void render(const FrameJob &job, int slot, ProgressBar &progress,
                const std::function<bool()> &shouldStop, PhaseTimes &times);

    // The pass alone on decoded inputs: the frame's result for the job's times,
    // from `inputs.color` itself unless `keepColor`. Throws as render does.
    cli::image::RgbaImage filter(const FrameJob &job, FrameInputs &inputs, bool keepColor, int slot,
                                 ProgressBar &progress, const std::function<bool()> &shouldStop);

    // The outputs prepared by the last render, in order, to be committed.
    std::vector<PreparedOutput> takeOutputs() { return std::move(prepared_); }
    // The depth pass of the last render: its range and NaN pixels.
    const DepthSummary &depthSummary() const { return depthSummary_; }
    // Called with the frame's pixel count once its passes are read, before the
    // pass; false stops the frame there.
    void setBeforePass(std::function<bool(uint64_t pixels)> beforePass) {
        beforePass_ = std::move(beforePass);
    }
    // Which engine makes the results, e.g. "module engine, 4 bands".
    std::string engineText() const;

private:
    cli::image::RgbaImage runModule(const FrameJob &job, const cli::image::RgbaImage &color,
                                    const cli::image::DepthImage &depth, int slot,
                                    ProgressBar &progress, const std::function<bool()> &shouldStop);

    harness::HostServices services_;
    harness::Scene scene_;
    bool fields_ = false;
    int parallel_ = 1;
    std::unique_ptr<ModuleEngine> module_;
    harness::FilterSettings held_;
    std::function<void(const std::string &)> notes_;
    std::string depthChannel_;
    ImageConventions conventions_;
    const OutputTargets &targets_;
    std::vector<PreparedOutput> prepared_;
    DepthSummary depthSummary_;
    std::function<bool(uint64_t pixels)> beforePass_;
};

} // namespace cli

#endif
