/*
 * Prepares what a render needs before its first frame: the scene, and the filter settings for
 * whichever engine is used. `sceneFor` loads or makes a scene and passes it to `completeScene`,
 * which applies the request's own values. Both settings functions start from a settings file or
 * from defaults and then apply the flags, but one asks the loaded module and the other uses the
 * built-in rules. Host errors become ToolErrors with an exit code that fits the source.
 */
#include "render_preparation.h"

#include "engine/built_in_settings.h"
#include "focus_setup.h"
#include "harness/filter_host.h"
#include "harness/host_error.h"
#include "settings_reading.h"
#include "tool_error.h"

namespace cli {

// Changes the scene in place, and only where the request has a value; the rest of the scene stays
// as it was.
void completeScene(SceneDescription &scene, const RenderRequest &request) {
    if (request.fields)
        scene.fields = *request.fields;
    // Added far first, so that the near object comes first of all.
    if (request.farDepth)
        addDepthObject(scene, FAR_DEPTH_OBJECT, *request.farDepth);
    if (request.nearDepth)
        addDepthObject(scene, NEAR_DEPTH_OBJECT, *request.nearDepth);
}

SceneDescription sceneFor(const RenderRequest &request) {
    SceneDescription scene;
    if (!request.scenePath.empty())
        scene = loadSceneFile(request.scenePath);
    else
        scene.cameras.push_back({"Camera", {{0.0, 0.0, 0.0, 0.0}}});
    completeScene(scene, request);
    return scene;
}

harness::FilterSettings moduleSettingsFor(const RenderRequest &request,
                                          const harness::ModuleFile &module,
                                          std::vector<std::string> &warnings) {
    harness::HostServices services;
    // Built on `services`, which must outlive it and does, being declared first.
    harness::FilterHost host(module, services);
    harness::FilterSettings base;
    try {
        host.requireHandler();
        if (!request.settingsPath.empty()) {
            const SettingsReading reading = readSettingsWithModule(host, request.settingsPath);
            warnings = settingsWarnings(
                reading, {request.focusArea.has_value(), request.blurAmount.has_value()});
            base = reading.held;
        } else {
            harness::FilterInstance probe = host.createInstance();
            base = harness::readInstanceSettings(host, probe.get());
        }
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }
    // Flags go on top of the file or the defaults. The result has not been through an instance
    // yet.
    return overrideSettings(base, request);
}

harness::FilterSettings builtInSettingsFor(const RenderRequest &request,
                                           std::vector<std::string> &warnings) {
    try {
        harness::FilterSettings base;
        if (!request.settingsPath.empty()) {
            const SettingsReading reading = readSettingsBuiltIn(request.settingsPath);
            warnings = settingsWarnings(
                reading, {request.focusArea.has_value(), request.blurAmount.has_value()});
            base = reading.held;
        } else {
            base = builtInDefaults("");
        }
        // Flags are applied before `builtInHeld`, so their values pass through the same rules as
        // those from the file.
        return builtInHeld(overrideSettings(base, request));
    } catch (const harness::HostError &error) {
        // No module takes part here, so the error counts as bad input and not as a module failure.
        throw ToolError(EXIT_INPUT, error.what());
    }
}

} // namespace cli
