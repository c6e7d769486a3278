/*
 * Each public function makes a fresh instance, loads settings into it through in-memory streams,
 * saves it back to a binary block and decodes that. No state outlives a call.
 */
#include "cli/engine/built_in_settings.h"

#include "harness/host_error.h"
#include "harness/memory_settings_streams.h"
#include "instance/depth_blur_instance.h"
#include "instance/settings_persistence.h"

#include <memory>

namespace cli {

namespace {

// Frees the instance on every way out, including a throw during a load; unique_ptr doesn't call it
// for null.
struct InstanceDeleter {
    void operator()(DepthBlurInstance *instance) const { destroyInstance(instance); }
};
using Instance = std::unique_ptr<DepthBlurInstance, InstanceDeleter>;

Instance newInstance() {
    Instance instance(createInstance());
    // Callers dereference the result unchecked, so a null must stop here.
    if (!instance)
        throw harness::HostError("could not create a filter instance (out of memory)");
    return instance;
}

// Encodes the settings as a binary block first, so they enter through the same loadInstance call
// as a settings file.
void load(DepthBlurInstance &instance, const harness::FilterSettings &settings) {
    harness::MemorySettingsReader reader =
        harness::MemorySettingsReader::overStream(IO_BINARY, harness::encodeBinaryBlock(settings));
    loadInstance(instance, reader.record());
}

// The reverse of load: the writer collects what saveInstance writes, and the joined bytes are
// decoded.
harness::FilterSettings saved(const DepthBlurInstance &instance) {
    harness::MemorySettingsWriter writer(IO_BINARY);
    saveInstance(instance, writer.record());
    return harness::decodeBinaryBlock(writer.joined());
}

} // namespace

harness::FilterSettings builtInDefaults(const std::string &settingsPath,
                                        const harness::FilterSettings *start) {
    // The const covers only the pointer; the loads below still change the instance.
    const Instance instance = newInstance();
    if (start != nullptr)
        load(*instance, *start);
    if (!settingsPath.empty()) {
        harness::MemorySettingsReader reader = harness::settingsFileReader(settingsPath);
        loadInstance(*instance, reader.record());
    }
    return saved(*instance);
}

harness::FilterSettings builtInLoaded(const harness::SettingsFileContents &contents,
                                      const harness::FilterSettings *start) {
    const Instance instance = newInstance();
    if (start != nullptr)
        load(*instance, *start);
    // Must follow the load of `start`, which would otherwise overwrite values from the contents.
    harness::MemorySettingsReader reader = harness::settingsContentsReader(contents);
    loadInstance(*instance, reader.record());
    return saved(*instance);
}

harness::FilterSettings builtInHeld(const harness::FilterSettings &settings) {
    const Instance instance = newInstance();
    load(*instance, settings);
    return saved(*instance);
}

} // namespace cli
