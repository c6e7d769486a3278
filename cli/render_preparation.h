// The scene and the settings of a render, made from its request as every
// command that renders makes them.
#ifndef LENSMIST_CLI_RENDER_PREPARATION_H
#define LENSMIST_CLI_RENDER_PREPARATION_H

#include "harness/module_file.h"
#include "harness/settings_file.h"
#include "render_request.h"
#include "scene_file.h"

#include <string>
#include <vector>

namespace cli {

// The request's changes to a scene: its fields option and the objects placed
// for --near-depth and --far-depth.
void completeScene(SceneDescription &scene, const RenderRequest &request);

// The scene file of the request (a camera at the origin without one), completed.
SceneDescription sceneFor(const RenderRequest &request);

// The module's own defaults, or a settings file read by the module, then the
// flags; what the settings file holds that the module treats specially goes
// to `warnings`. Throws ToolError.
harness::FilterSettings moduleSettingsFor(const RenderRequest &request,
                                          const harness::ModuleFile &module,
                                          std::vector<std::string> &warnings);

// The same without a module: the instance code built into the tool holds them.
harness::FilterSettings builtInSettingsFor(const RenderRequest &request,
                                           std::vector<std::string> &warnings);

} // namespace cli

#endif
