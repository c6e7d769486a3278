// One worker of a render: its own host services, scene, host and filter
// instance, so that workers on different threads share nothing but the loaded
// module. Built on the main thread, where the handler is activated; `render`
// may then run on a thread of its own.
#ifndef LENSMIST_CLI_RENDER_WORKER_H
#define LENSMIST_CLI_RENDER_WORKER_H

#include "engine/module_engine.h"
#include "frame_plan.h"
#include "harness/filter_host.h"
#include "harness/scene.h"
#include "harness/settings_file.h"
#include "progress_bar.h"
#include "scene_file.h"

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

class RenderWorker {
public:
    // Throws HostError when the module does not give working instances.
    // With the direct engine, `settings` are those an instance holds.
    RenderWorker(const EngineSetup &engine, const SceneDescription &scene,
                 const harness::FilterSettings &settings, std::string depthChannel);

    // Receives notes for the user, such as a module pass expected to be long.
    void setNotes(std::function<void(const std::string &)> notes) { notes_ = std::move(notes); }

    // The settings the instance holds, as its saveInstance reports them.
    const harness::FilterSettings &heldSettings() const { return held_; }

    // Decodes the job's inputs, runs the module's pass on them and writes the
    // result (and the focus map and contact sheet when asked). Throws ToolError;
    // when `shouldStop` turns true the module is asked to stop at its next
    // progress step and nothing is written for the frame.
    void render(const FrameJob &job, int slot, ProgressBar &progress,
                const std::function<bool()> &shouldStop, PhaseTimes &times);

    // Paths written by the last render, in order, the result's first.
    const std::vector<std::string> &written() const { return written_; }
    // Which engine made the results, e.g. "module engine, 4 bands".
    std::string engineText() const;

private:
    lensmist_image::RgbaImage runModule(const FrameJob &job,
                                        const lensmist_image::RgbaImage &colour,
                                        const lensmist_image::DepthImage &depth, int slot,
                                        ProgressBar &progress,
                                        const std::function<bool()> &shouldStop);

    harness::HostServices services_;
    harness::Scene scene_;
    bool fields_ = false;
    int parallel_ = 1;
    std::unique_ptr<ModuleEngine> module_;
    harness::FilterSettings held_;
    std::function<void(const std::string &)> notes_;
    std::string depthChannel_;
    std::vector<std::string> written_;
};

} // namespace cli

#endif
