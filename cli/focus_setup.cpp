/*
 * Settles which scene objects mark the near and far focus depths of a render. Options of the
 * request replace the base settings, a depth given as a number is represented by an object placed
 * in the scene, and the resulting names are looked up among the scene's objects. The reserved
 * names that overrideSettings puts in resolve only if addDepthObject has added objects under those
 * names, so a caller needs both calls before it asks for warnings.
 */
#include "focus_setup.h"

#include <algorithm>

namespace cli {

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringAsciiCase(const std::string &a, const std::string &b) {
    // The sizes are compared first because std::equal gets no end for b and would read past a
    // shorter one.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

bool sceneHasObject(const SceneDescription &scene, const std::string &name) {
    return std::any_of(scene.objects.begin(), scene.objects.end(),
                       [&](const SceneItemDescription &object) {
                           return equalIgnoringAsciiCase(object.name, name);
                       });
}

std::string sceneName(const SceneDescription &scene) {
    return scene.source.empty() ? "the scene (no --scene given)" : scene.source;
}

} // namespace

void addDepthObject(SceneDescription &scene, const std::string &name, double depth) {
    SceneItemDescription object{name, {}};
    if (scene.cameras.empty()) {
        object.keys.push_back({0.0, 0.0, 0.0, depth});
    } else {
        // The object follows the first camera at a fixed distance in z: a camera key at z = -5
        // with a depth of 12 gives an object key at z = 7.
        object.keys = scene.cameras.front().keys;
        for (harness::PositionKey &key : object.keys)
            key.z += depth;
    }
    scene.objects.insert(scene.objects.begin(), std::move(object));
}

harness::FilterSettings overrideSettings(harness::FilterSettings base,
                                         const RenderRequest &request) {
    if (request.focusArea)
        base.focusArea = *request.focusArea;
    if (request.blurAmount)
        base.blurAmount = *request.blurAmount;
    // A name wins over a depth: when both are given, the depth has no effect on the settings.
    if (request.nearName)
        base.nearName = *request.nearName;
    else if (request.nearDepth)
        base.nearName = NEAR_DEPTH_OBJECT;
    if (request.farName)
        base.farName = *request.farName;
    else if (request.farDepth)
        base.farName = FAR_DEPTH_OBJECT;
    return base;
}

std::vector<std::string> focusNameWarnings(const harness::FilterSettings &settings,
                                           const SceneDescription &scene) {
    std::vector<std::string> warnings;
    // This needs both names empty; a single empty name gives no warning, and the lookups below
    // skip it.
    if (settings.nearName.empty() && settings.farName.empty())
        warnings.push_back("no focus objects are set (--near and --far, or --near-depth and "
                           "--far-depth): every pixel at a depth of 0 or more stays sharp");
    if (!settings.nearName.empty() && !sceneHasObject(scene, settings.nearName))
        warnings.push_back("no object named \"" + settings.nearName + "\" in " +
                           sceneName(scene) +
                           ": there is no near focus object, so the near focus depth is 0");
    if (!settings.farName.empty() && !sceneHasObject(scene, settings.farName))
        warnings.push_back("no object named \"" + settings.farName + "\" in " + sceneName(scene) +
                           ": there is no far focus object, so everything behind the near "
                           "focus depth stays sharp");
    return warnings;
}

} // namespace cli
