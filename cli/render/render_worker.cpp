/*
 * Turns one frame job into outputs ready to be committed: the passes are decoded, the filter pass
 * runs on them, and the result, focus map and contact sheet are prepared. `render` drives this and
 * calls `filter`, which goes through `runModule` when a module engine was built and to the direct
 * engine otherwise. Both paths rely on the scene, services and held settings set up by the
 * constructor. Stop requests are checked between phases and end the frame with a FrameStopped
 * exception, so outputs are prepared only once the pass has finished.
 */
#include "cli/render/render_worker.h"

#include "cli/image/image_io.h"
#include "cli/engine/direct_engine.h"
#include "cli/engine/focus_map.h"
#include "cli/scene/focus_probe.h"
#include "cli/plan/frame_inputs.h"
#include "cli/base/tool_error.h"

#include <chrono>
#include <cmath>
#include <cstdio>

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

std::string bandsText(int bands) {
    return std::to_string(bands) + (bands == 1 ? " band" : " bands");
}

// Minutes are rounded up, so 61 seconds reads "2 minutes" and 3599 reads "60 minutes"; from 3600
// on it is hours with one decimal. `runModule` asks only above 60 seconds, so the singular never
// comes up there.
std::string durationText(double seconds) {
    char text[48];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%.1f hours", seconds / 3600);
    else
        std::snprintf(text, sizeof text, "%.0f minutes", std::ceil(seconds / 60));
    return text;
}

} // namespace

// `targets` is kept as a reference and must outlive the worker. A parallel count below 1 is raised
// to 1 here, before the module engine is given it.
RenderWorker::RenderWorker(const EngineSetup &engine, const SceneDescription &scene,
                           const harness::FilterSettings &settings, std::string depthChannel,
                           const OutputTargets &targets)
    : fields_(scene.fields), parallel_(std::max(engine.parallel, 1)),
      depthChannel_(std::move(depthChannel)), targets_(targets) {
    buildScene(scene, scene_);
    scene_.attachTo(services_);
    if (engine.module != nullptr) {
        module_ = std::make_unique<ModuleEngine>(*engine.module, scene, settings, parallel_);
        // With a module, later focus rules and maps use what its instance reports, which need not
        // equal the `settings` passed in.
        held_ = module_->heldSettings();
    } else {
        held_ = settings;
    }
}

std::string RenderWorker::engineText() const {
    if (module_)
        return "module engine" +
               (parallel_ > 1 ? ", " + std::to_string(parallel_) + " bands" : std::string());
    return "direct engine";
}

cli::image::RgbaImage RenderWorker::runModule(const FrameJob &job,
                                              const cli::image::RgbaImage &color,
                                              const cli::image::DepthImage &depth, int slot,
                                              ProgressBar &progress,
                                              const std::function<bool()> &shouldStop) {
    // Shared by both callbacks: `started` stores the fetch count that `progressed` divides by.
    // While it is 0, the fraction and the percentage below are 0 instead of a division by zero.
    uint64_t total = 0;
    PassObserver observer;
    observer.started = [&](uint64_t fetches, double expectedSeconds) {
        total = fetches;
        if (expectedSeconds > 60.0 && notes_)
            notes_("the module will take about " + durationText(expectedSeconds) + " on " +
                   job.label + " (" + bandsText(module_->bands()) +
                   "); --engine direct gives the same pixels in a fraction of that");
    };
    observer.progressed = [&](uint64_t done) {
        progress.frameFraction(slot, total > 0 ? static_cast<double>(done) / total : 0.0);
    };
    observer.shouldStop = shouldStop;
    ModulePassResult pass = module_->render(color, depth, job.startTime, job.endTime, observer);
    if (pass.stopped) {
        // The cast drops the decimals: 450 of 1200 fetches is 37.5 and is reported as 37%.
        const int percent =
            total > 0 ? static_cast<int>(100.0 * static_cast<double>(pass.fetches) / total) : 0;
        const std::string done = "with " + std::to_string(percent) + "% of it done";
        throw FrameStopped("the module stopped the pass of " + job.label + " " + done +
                               "; nothing was written for it",
                           "the module stopped its pass " + done);
    }
    // `image` is a member of a local object, so without the move it would be copied.
    return std::move(pass.image);
}

cli::image::RgbaImage RenderWorker::filter(const FrameJob &job, FrameInputs &inputs, bool keepColor,
                                           int slot, ProgressBar &progress,
                                           const std::function<bool()> &shouldStop) {
    progress.frameStarted(slot, inputs.color.height);
    // The module path takes the color by const reference, so `keepColor` makes a difference only
    // to the direct engine.
    if (module_)
        return runModule(job, inputs.color, inputs.depth, slot, progress, shouldStop);
    const FocusRule rule = frameFocusRule(held_, job.startTime, job.endTime, services_);
    // Without `keepColor` the color buffer is given away, and the caller must not use
    // `inputs.color` as a picture afterwards.
    cli::image::RgbaImage result =
        keepColor ? renderDirect(inputs.color, inputs.depth, rule, fields_, parallel_)
                  : renderDirect(std::move(inputs.color), inputs.depth, rule, fields_, parallel_);
    // The direct engine gets neither the progress bar nor `shouldStop`, so the bar jumps to full
    // here and a stop takes effect only once `render` checks again.
    progress.frameFraction(slot, 1.0);
    return result;
}

void RenderWorker::render(const FrameJob &job, int slot, ProgressBar &progress,
                          const std::function<bool()> &shouldStop, PhaseTimes &times) {
    // Emptied first, so that a frame stopped further down cannot leave an earlier frame's outputs
    // for `takeOutputs`.
    prepared_.clear();
    if (shouldStop())
        throw stoppedBeforePass(job);

    auto started = Clock::now();
    FrameInputs inputs = readFrameInputs(job.colorPath, job.depthPath, depthChannel_, conventions_);
    depthSummary_ = *inputs.depthSummary;
    times.decode += secondsSince(started);
    // Widened before multiplying, since 65536 by 65536 pixels is 4294967296, one more than 32 bits
    // hold. With no callback set, the frame goes on.
    if (beforePass_ && !beforePass_(uint64_t(inputs.color.width) * uint64_t(inputs.color.height)))
        throw stoppedBeforePass(job);
    if (shouldStop())
        throw stoppedBeforePass(job);

    started = Clock::now();
    // The contact sheet shows the input beside the result; otherwise the
    // result is computed in the decoded color itself.
    const cli::image::RgbaImage result =
        filter(job, inputs, !job.contactSheetPath.empty(), slot, progress, shouldStop);
    times.pass += secondsSince(started);
    // The last check for a stop: beyond this point the frame's outputs are all prepared.
    if (shouldStop())
        throw FrameStopped("stopped before " + job.label +
                               " was written; nothing was written for it",
                           "stopped before it was written");

    started = Clock::now();
    const auto prepare = [&](const std::string &path, const cli::image::RgbaImage &image) {
        prepared_.emplace_back(targets_.at(path), image);
    };
    prepare(job.outputPath, result);

    cli::image::RgbaImage map;
    // Computed once for both uses, and also when only the contact sheet needs it.
    if (!job.focusMapPath.empty() || !job.contactSheetPath.empty())
        map = focusMap(held_, inputs.depth, job.startTime, job.endTime, services_);
    if (!job.focusMapPath.empty()) {
        prepare(job.focusMapPath, map);
    }
    if (!job.contactSheetPath.empty()) {
        const cli::image::RgbaImage depthPicture = cli::image::depthPreview(inputs.depth);
        // The sheet is given pointers, so all four pictures must stay alive during the call.
        // `inputs.color` is still whole because a contact sheet path made `filter` keep it.
        prepare(job.contactSheetPath, cli::image::contactSheet({{"input", &inputs.color},
                                                                {"depth", &depthPicture},
                                                                {"result", &result},
                                                                {"focus map", &map}}));
    }
    times.encode += secondsSince(started);
    progress.frameFinished(slot);
}

} // namespace cli
