#include "cli/scene/focus_points.h"

#include "host/settings_block.h"
#include "cli/scene/host_text.h"
#include "cli/base/tool_error.h"

namespace cli {

namespace {

// The longest focus object's name that a saved settings block carries.
constexpr size_t LONGEST_NAME = SETTINGS_NAME_LONGEST;

std::string sceneName(const SceneDescription &scene) {
    return scene.source.empty() ? "the scene (no --scene given)" : scene.source;
}

} // namespace

void addDepthObject(SceneDescription &scene, const std::string &name, double depth) {
    SceneItemDescription object{name, {}};
    if (scene.cameras.empty()) {
        object.keys.push_back({0.0, 0.0, 0.0, depth});
    } else {
        object.keys = scene.cameras.front().keys;
        for (harness::PositionKey &key : object.keys)
            key.z += depth;
    }
    scene.objects.insert(scene.objects.begin(), std::move(object));
}

std::string focusNameForHost(const std::string &utf8, const char *option) {
    if (utf8.find('\0') != std::string::npos)
        throw ToolError(EXIT_USAGE, std::string(option) + ": a name cannot hold a zero byte");
    const std::string name = hostNameOf(utf8, option, EXIT_USAGE);
    if (name.size() > LONGEST_NAME)
        throw ToolError(EXIT_USAGE, std::string(option) + ": a focus object's name holds at most " +
                                        std::to_string(LONGEST_NAME) + " characters");
    return name;
}

std::vector<std::string> focusNameWarnings(const harness::FilterSettings &settings,
                                           const SceneDescription &scene, FocusProbe &probe) {
    std::vector<std::string> warnings;
    if (settings.nearName.empty() && settings.farName.empty())
        warnings.push_back("no focus objects are set (--near and --far, or --near-depth and "
                           "--far-depth): every pixel at a depth of 0 or more stays sharp");
    if (!settings.nearName.empty() && !probe.findsObject(settings.nearName))
        warnings.push_back("no object named \"" + utf8Of(settings.nearName) + "\" in " +
                           sceneName(scene) +
                           ": there is no near focus object, so the near focus depth is 0");
    if (!settings.farName.empty() && !probe.findsObject(settings.farName))
        warnings.push_back("no object named \"" + utf8Of(settings.farName) + "\" in " +
                           sceneName(scene) +
                           ": there is no far focus object, so everything behind the near "
                           "focus depth stays sharp");
    return warnings;
}

} // namespace cli
