// One frame rendered in memory as `lensmist render` renders a still: the same
// checks of the request, the same scene, settings and engines, and the same
// warnings, for passes that come from memory rather than from files.
#ifndef LENSMIST_CLI_RENDER_FRAME_RENDER_H
#define LENSMIST_CLI_RENDER_FRAME_RENDER_H

#include "cli/plan/frame_inputs.h"
#include "cli/plan/module_choice.h"
#include "cli/plan/render_request.h"
#include "cli/scene/scene_file.h"

#include <functional>
#include <string>
#include <vector>

namespace cli {

struct FrameRenderResult {
    cli::image::RgbaImage image;
    std::vector<std::string> warnings; // each as `lensmist render` prints it
    std::string engine;                // e.g. "module engine, 8 bands"
};

// The request's paths of inputs and outputs are not used; its scene file is
// read unless `scene` is given (which the request's fields and depth options
// then complete). `module` is the module file for the module engine. The
// module engine splits the frame into request.jobs bands, the direct engine
// runs on as many threads. `shouldStop` turning true asks the module to stop
// at its next progress step. Throws ToolError with the tool's exit code and
// message; passes of different sizes are a usage error. The depth is taken
// in the request's depth convention (--depth-kind) and turned into distances;
// the color is used as given (a caller with --colorspace converts it first,
// by the conventions' ColorConversion).
FrameRenderResult renderFrame(const RenderRequest &request, const ModuleChoice &module,
                              const SceneDescription *scene, FrameInputs inputs,
                              const std::function<bool()> &shouldStop);

} // namespace cli

#endif
