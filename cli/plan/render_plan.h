// A render's options turned into a checked plan: every check made before the
// first frame, on the options, the inputs, the outputs, the module and the settings.
#ifndef LENSMIST_CLI_PLAN_RENDER_PLAN_H
#define LENSMIST_CLI_PLAN_RENDER_PLAN_H

#include "cli/output/output_target.h"
#include "cli/plan/frame_plan.h"
#include "cli/plan/module_choice.h"
#include "cli/plan/render_request.h"
#include "cli/scene/scene_file.h"
#include "harness/settings_file.h"

#include <memory>
#include <string>
#include <vector>

namespace cli {

// Everything a render needs before its first frame, each check made.
struct PreparedRender {
    SceneDescription scene;
    std::vector<FrameJob> jobs;
    std::unique_ptr<LoadedModule> module; // none for the direct engine
    harness::FilterSettings settings;
    std::vector<std::string> settingsFileWarnings; // reported with the render's warnings
    OutputTargets targets;
};

// Throws ToolError with the exit code and message of the first check that fails.
PreparedRender prepareRender(const RenderRequest &request);

// The frames the render would write, every check of prepareRender made.
std::vector<FrameJob> checkRender(const RenderRequest &request);

} // namespace cli

#endif
