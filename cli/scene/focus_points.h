// The user's choice of focus objects turned into what the module works with:
// object names in the instance, and scene objects placed for plain depths.
#ifndef LENSMIST_CLI_SCENE_FOCUS_POINTS_H
#define LENSMIST_CLI_SCENE_FOCUS_POINTS_H

#include "cli/scene/focus_probe.h"
#include "harness/settings_file.h"
#include "cli/scene/host_text.h"
#include "cli/scene/scene_file.h"

#include <string>
#include <vector>

namespace cli {

// Names of the objects the tool adds for --near-depth and --far-depth.
constexpr char NEAR_DEPTH_OBJECT[] = "lensmist near focus depth";
constexpr char FAR_DEPTH_OBJECT[] = "lensmist far focus depth";

// Warnings for focus settings that leave the frame unfiltered by accident: no
// focus object at all, or a name that the module's own search by name finds
// in no object of the scene.
std::vector<std::string> focusNameWarnings(const harness::FilterSettings &settings,
                                           const SceneDescription &scene, FocusProbe &probe);

} // namespace cli

#endif
