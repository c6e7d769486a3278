/*
 * Renders one frame from passes already in memory and returns the image with its warnings. The
 * request is prepared first, then a single worker is built, and the focus and depth are examined
 * before the worker's filter runs. Host errors from building the worker or from filtering become
 * ToolErrors with the module's exit code.
 */
#include "cli/render/frame_render.h"

#include "cli/base/console.h"
#include "cli/base/progress_bar.h"
#include "cli/base/tool_error.h"
#include "cli/plan/render_plan.h"
#include "cli/plan/run_warnings.h"
#include "cli/render/render_worker.h"
#include "cli/scene/focus_points.h"
#include "cli/scene/focus_probe.h"
#include "harness/host_error.h"

#include <optional>

namespace cli {

namespace {

std::string sizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

} // namespace

FrameRenderResult renderFrame(const RenderRequest &request, const ModuleChoice &module,
                              const SceneDescription *scene, FrameInputs inputs,
                              const std::function<bool()> &shouldStop) {
    // Passes in memory are values the caller gave, as options are.
    if (inputs.color.width != inputs.depth.width || inputs.color.height != inputs.depth.height)
        throw ToolError(EXIT_USAGE, "the color is " +
                                        sizeText(inputs.color.width, inputs.color.height) +
                                        " pixels but the depth is " +
                                        sizeText(inputs.depth.width, inputs.depth.height) +
                                        "; both passes must have the same size");
    const PreparedRender prepared = prepareFrame(request, module, scene);
    // Only the first job is used, so prepareFrame must give at least one.
    const FrameJob &job = prepared.jobs.front();

    EngineSetup engine;
    engine.module = prepared.module ? &prepared.module->file() : nullptr;
    engine.parallel = std::max(1, request.jobs);
    // Optional, so that the worker is built inside the try block yet lives on after it.
    std::optional<RenderWorker> worker;
    try {
        worker.emplace(engine, prepared.scene, prepared.settings, request.depthChannel,
                       prepared.targets);
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }

    // The warnings `lensmist render` gives a still, in its order.
    const harness::FilterSettings &held = worker->heldSettings();
    FocusProbe probe(prepared.scene);
    RunWarnings warnings;
    // These warnings belong to no frame, hence nullopt where a frame number could stand.
    for (const std::string &warning : prepared.settingsFileWarnings)
        warnings.note(warning, std::nullopt);
    for (const std::string &warning : focusNameWarnings(held, prepared.scene, probe))
        warnings.note(warning, std::nullopt);
    const FrameFocus focus = probe.focusAt(held, job.startTime, job.endTime);
    // The depth as the caller holds it, in the request's convention; the module gets distances.
    const DepthSummary depth = summarizeDepth(inputs.depth.depth, prepared.conventions.depth);
    // Converts in place, so it must follow the summary, which reads the depth in its original
    // convention.
    cli::image::convertToDistances(inputs.depth, prepared.conventions.depth);

    FrameRenderResult result;
    result.engine = worker->engineText();
    Console console;
    // One frame, one worker and no display: the bar exists because filter takes one.
    ProgressBar progress(console, 1, 1, false);
    try {
        result.image = worker->filter(job, inputs, false, 0, progress, shouldStop);
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }
    // Reached only when filter succeeded; a frame that fails leaves by exception, without its
    // warnings.
    noteFrameWarnings(warnings, held, focus, depth, std::nullopt);
    result.warnings = warnings.lines();
    return result;
}

} // namespace cli
