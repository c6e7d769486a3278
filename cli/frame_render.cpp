/*
 * Renders one frame from passes already in memory and returns the image with the engine's
 * description and the collected warnings. renderFrame validates the request and the passes,
 * completes the scene, gathers the settings and builds one worker, which then filters the frame.
 * The focus depths and warnings are worked out from the settings the worker holds, so the worker
 * must exist before they are. Host errors, whether from building the worker or from filtering,
 * leave as module errors.
 */
#include "frame_render.h"

#include "focus_probe.h"
#include "focus_setup.h"
#include "frame_plan.h"
#include "harness/host_error.h"
#include "input_files.h"
#include "output_target.h"
#include "progress_bar.h"
#include "render_preparation.h"
#include "render_worker.h"
#include "run_warnings.h"
#include "tool_error.h"

#include <memory>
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
    checkRenderRequest(request);
    // Passes in memory are values the caller gave, as options are.
    if (inputs.color.width != inputs.depth.width || inputs.color.height != inputs.depth.height)
        throw ToolError(EXIT_USAGE, "the color is " +
                                        sizeText(inputs.color.width, inputs.color.height) +
                                        " pixels but the depth is " +
                                        sizeText(inputs.depth.width, inputs.depth.height) +
                                        "; both passes must have the same size");
    // A scene passed in memory takes the place of the scene file, so the file is not required to
    // be readable then.
    if (!scene && !request.scenePath.empty())
        requireReadableFile(request.scenePath, "scene file");
    if (!request.settingsPath.empty())
        requireReadableFile(request.settingsPath, "settings file");
    SceneDescription description;
    if (scene != nullptr) {
        // Completing the scene changes it, so this works on a copy and leaves the caller's scene
        // as it was.
        description = *scene;
        completeScene(description, request);
    } else {
        description = sceneFor(request);
    }

    FrameRenderResult result;
    std::vector<std::string> settingsFileWarnings;
    // Declared ahead of the worker and so destroyed after it, because engine.module points into
    // this object.
    std::unique_ptr<LoadedModule> loaded;
    harness::FilterSettings settings;
    // The direct engine loads no module: loaded stays empty, and engine.module is null below.
    if (request.engine == "direct") {
        settings = builtInSettingsFor(request, settingsFileWarnings);
    } else {
        loaded = std::make_unique<LoadedModule>(module);
        settings = moduleSettingsFor(request, loaded->file(), settingsFileWarnings);
    }

    FrameJob job;
    job.label = "the frame";
    // The same fallback as for a single frame in FramePlan::jobs: one missing time takes the
    // other's value, and two missing times give 0.
    job.startTime = request.startTime.value_or(request.endTime.value_or(0.0));
    job.endTime = request.endTime.value_or(job.startTime);

    EngineSetup engine;
    engine.module = loaded ? &loaded->file() : nullptr;
    // A job count of 0 or less still gives one.
    engine.parallel = std::max(1, request.jobs);
    const OutputTargets noOutputs;
    // The optional lets the worker be built inside the try block and still be there after it.
    std::optional<RenderWorker> worker;
    try {
        worker.emplace(engine, description, settings, request.depthChannel, noOutputs);
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }
    result.engine = worker->engineText();

    const harness::FilterSettings &held = worker->heldSettings();
    FocusProbe probe(description);
    RunWarnings warnings;
    for (const std::string &warning : settingsFileWarnings)
        warnings.note(warning, std::nullopt);
    for (const std::string &warning : focusNameWarnings(held, description, probe))
        warnings.note(warning, std::nullopt);
    const FrameFocus focus = probe.focusAt(held, job.startTime, job.endTime);
    const DepthSummary depth = summarizeDepth(inputs.depth.depth);

    Console console;
    ProgressBar progress(console, 1, 1, false);
    try {
        result.image = worker->filter(job, inputs, false, 0, progress, shouldStop);
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }
    noteFrameWarnings(warnings, held, focus, depth, std::nullopt);
    result.warnings = warnings.lines();
    return result;
}

} // namespace cli
