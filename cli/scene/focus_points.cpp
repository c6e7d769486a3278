/*
 * Compares the focus names in the settings with the scene, through the probe's search, and returns
 * a readable warning for each way the focus would not take effect as the user may expect.
 */
#include "cli/scene/focus_points.h"

#include "cli/scene/host_text.h"

namespace cli {

namespace {

std::string sceneName(const SceneDescription &scene) {
    return scene.source.empty() ? "the scene (no --scene given)" : scene.source;
}

} // namespace

std::vector<std::string> focusNameWarnings(const harness::FilterSettings &settings,
                                           const SceneDescription &scene, FocusProbe &probe) {
    std::vector<std::string> warnings;
    // With both names empty the two checks below are skipped, so this warning stands alone. With
    // one name empty there is no warning about that one.
    if (settings.nearName.empty() && settings.farName.empty())
        warnings.push_back("no focus objects are set (--near and --far, or --near-depth and "
                           "--far-depth): every pixel at a depth of 0 or more stays sharp");
    if (!settings.nearName.empty() && !probe.findsObject(settings.nearName))
        warnings.push_back("no object named \"" + utf8Of(settings.nearName) + "\" in " +
                           sceneName(scene) +
                           ": there is no near focus object, so the near focus depth is 0");
    // Independent of the near check: two names that are both missing give two warnings, near
    // first.
    if (!settings.farName.empty() && !probe.findsObject(settings.farName))
        warnings.push_back("no object named \"" + utf8Of(settings.farName) + "\" in " +
                           sceneName(scene) +
                           ": there is no far focus object, so everything behind the near "
                           "focus depth stays sharp");
    return warnings;
}

} // namespace cli
