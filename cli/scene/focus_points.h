// The user's choice of focus objects turned into what the module works with:
// object names in the instance, and scene objects placed for plain depths.
#ifndef LENSMIST_CLI_SCENE_FOCUS_POINTS_H
#define LENSMIST_CLI_SCENE_FOCUS_POINTS_H

#include "cli/scene/focus_probe.h"
#include "harness/settings_file.h"
#include "cli/scene/scene_file.h"

#include <string>
#include <vector>

namespace cli {

// Names of the objects the tool adds for --near-depth and --far-depth.
constexpr char NEAR_DEPTH_OBJECT[] = "lensmist near focus depth";
constexpr char FAR_DEPTH_OBJECT[] = "lensmist far focus depth";

// Adds an object `depth` in front of the scene's first camera, along +Z, ahead
// of the scene's own objects so that the module's search by name finds it first.
void addDepthObject(SceneDescription &scene, const std::string &name, double depth);

// A focus object's name from the command line (UTF-8) as the host's 8-bit
// text. Throws ToolError (usage), naming `option`, for a name Windows-1252
// cannot write, one longer than the 254 bytes a saved block keeps, or one
// holding a zero byte.
std::string focusNameForHost(const std::string &utf8, const char *option);

// Warnings for focus settings that leave the frame unfiltered by accident: no
// focus object at all, or a name that the module's own search by name finds
// in no object of the scene.
std::vector<std::string> focusNameWarnings(const harness::FilterSettings &settings,
                                           const SceneDescription &scene, FocusProbe &probe);

} // namespace cli

#endif
