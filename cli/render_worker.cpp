/*
 * Renders frames one at a time through a filter instance that lives as long as the worker. The
 * constructor sets up the scene, the host and the instance, and reads back the settings the
 * instance holds. Each render call then decodes the inputs, runs the pass, and turns the result
 * and any extra pictures into prepared outputs, which stay in the worker until takeOutputs moves
 * them out. A stop request is looked at before decoding, after decoding and at the steps of the
 * pass; it ends the call with FrameStopped.
 */
#include "render_worker.h"

#include "cli/image/image_io.h"
#include "focus_map.h"
#include "frame_inputs.h"
#include "harness/progress_monitor.h"
#include "host/frame_access.h"
#include "tool_error.h"

#include <chrono>

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

FrameStopped stoppedBeforePass(const FrameJob &job) {
    return FrameStopped("stopped before the pass of " + job.label + "; nothing was written for it",
                        "stopped before its pass");
}

} // namespace

RenderWorker::RenderWorker(const harness::ModuleFile &module, const SceneDescription &scene,
                           const harness::FilterSettings &settings, std::string depthChannel,
                           const OutputTargets &targets)
    : host_(module, services_), depthChannel_(std::move(depthChannel)), targets_(targets) {
    // The scene is built and attached to the services before the instance is created. The instance
    // is optional because it can be made only after requireHandler; being declared after host_, it
    // is also destroyed before it.
    buildScene(scene, scene_);
    scene_.attachTo(services_);
    host_.requireHandler();
    instance_.emplace(host_.createInstance());
    harness::applySettings(host_, instance_->get(), settings);
    // Read back instead of copied from `settings`, so that the focus map is drawn from what the
    // instance really holds.
    held_ = harness::readInstanceSettings(host_, instance_->get());
}

void RenderWorker::render(const FrameJob &job, int slot, ProgressBar &progress,
                          const std::function<bool()> &shouldStop, PhaseTimes &times) {
    // Outputs of an earlier frame must not survive a stop or an error in this one, or they could
    // be taken as this frame's.
    prepared_.clear();
    if (shouldStop())
        throw stoppedBeforePass(job);

    auto started = Clock::now();
    const FrameInputs inputs = readFrameInputs(job.colorPath, job.depthPath, depthChannel_);
    harness::FrameBuffers frame(inputs.colour.width, inputs.colour.height);
    fillFrameBuffers(inputs, frame);
    // Added before the stop is checked, so the decoding of a stopped frame still counts.
    times.decode += secondsSince(started);
    if (shouldStop())
        throw stoppedBeforePass(job);

    progress.frameStarted(slot, frame.height());
    harness::ProgressRecorder recorder;
    // The return value passes the stop request on to the recorder. The lambda refers to locals and
    // parameters of this call, so the recorder must not outlive it.
    recorder.onStep = [&](int64_t steps, int32_t total) {
        progress.frameStep(slot, steps, total);
        return shouldStop();
    };
    started = Clock::now();
    host_.processFrame(instance_->get(), frame, job.startTime, job.endTime, recorder.monitor());
    times.pass += secondsSince(started);
    if (recorder.stopRequested) {
        // The first step stands for row 0: a stop at step 3 gives (3 - 1) * ROWS_PER_STEP, two
        // steps' worth of rows.
        const int64_t lastRow = (recorder.steps - 1) * ROWS_PER_STEP;
        const std::string row = std::to_string(lastRow);
        throw FrameStopped("the module stopped the pass of " + job.label + " after row " + row +
                               "; nothing was written for it",
                           "the module stopped its pass after row " + row);
    }

    started = Clock::now();
    lensmist_image::RgbaImage result;
    result.width = frame.width();
    result.height = frame.height();
    result.pixels = frame.outputRGBA();
    const auto prepare = [&](const std::string &path, const lensmist_image::RgbaImage &image) {
        prepared_.emplace_back(targets_.at(path), image);
    };
    prepare(job.outputPath, result);

    lensmist_image::RgbaImage map;
    // The contact sheet shows the map too, so either path is reason enough to compute it.
    if (!job.focusMapPath.empty() || !job.contactSheetPath.empty())
        map = focusMap(held_, inputs.depth, job.startTime, job.endTime, services_);
    if (!job.focusMapPath.empty()) {
        prepare(job.focusMapPath, map);
    }
    if (!job.contactSheetPath.empty()) {
        const lensmist_image::RgbaImage depthPicture = lensmist_image::depthPreview(inputs.depth);
        prepare(job.contactSheetPath, lensmist_image::contactSheet({{"input", &inputs.colour},
                                                                    {"depth", &depthPicture},
                                                                    {"result", &result},
                                                                    {"focus map", &map}}));
    }
    times.encode += secondsSince(started);
    progress.frameFinished(slot);
}

} // namespace cli
