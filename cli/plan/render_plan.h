// A render's options turned into a checked plan: every check made before the
// first frame, on the options, the inputs, the outputs, the module and the settings.
#ifndef LENSMIST_CLI_PLAN_RENDER_PLAN_H
#define LENSMIST_CLI_PLAN_RENDER_PLAN_H

#include "cli/output/output_target.h"
#include "cli/plan/frame_plan.h"
#include "cli/plan/image_options.h"
#include "cli/plan/module_choice.h"
#include "cli/plan/render_request.h"
#include "cli/scene/scene_file.h"
#include "harness/settings_file.h"

#include <memory>
#include <set>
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
    ImageConventions conventions; // the depth convention, color space and quality
    // Every file read: the frames' passes, the scene, the settings, the module.
    std::set<std::string> inputs;
};

// What a command asks of the plan beyond a render's rules.
struct PlanNeeds {
    bool outputRequired = true; // false: no -o, nothing is written (the preview)
};

// Throws ToolError with the exit code and message of the first check that fails.
PreparedRender prepareRender(const RenderRequest &request, const PlanNeeds &needs = {});

// A file a command writes beside the frames (saved settings): throws
// ToolError when its folder does not exist (output), or when it would replace
// an input or an output of the plan (usage). `role` names it ("settings output").
void checkSideOutput(const PreparedRender &plan, const std::string &path, const std::string &role);

// One frame whose passes come from memory rather than files: the request's
// checks and image conventions, its scene (`scene` when given, completed by the request's fields
// and depth options; else its scene file), `module` for the module engine and
// the settings, as prepareRender makes them; one job at the request's times,
// no outputs. Throws ToolError as prepareRender does.
PreparedRender prepareFrame(const RenderRequest &request, const ModuleChoice &module,
                            const SceneDescription *scene);

// The frames the render would write, every check of prepareRender made.
std::vector<FrameJob> checkRender(const RenderRequest &request);

} // namespace cli

#endif
