/*
 * Answers focus questions by calling the module's own search and depth functions directly, with a
 * scene behind them but no filter instance. Settings are copied into a zeroed instance record and
 * the times into a frame record, which is all these functions are given. FocusProbe owns its
 * services and scene, while the free functions work on services passed in by the caller.
 */
#include "cli/scene/focus_probe.h"

#include "depth/focus_objects.h"
#include "items/item_lookup.h"
#include "instance/depth_blur_instance.h"

#include <algorithm>
#include <cstring>

namespace cli {

namespace {

// A name longer than the field is cut to its size less one. The zero fill guarantees the ending
// zero byte.
void copyNameField(char (&field)[NAME_FIELD_SIZE], const std::string &name) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
}

} // namespace

FocusRule frameFocusRule(const harness::FilterSettings &settings, double startTime, double endTime,
                         harness::HostServices &services) {
    const FrameFocus focus = frameFocus(settings, startTime, endTime, services);
    return FocusRule{focus.nearDepth, focus.farDepth, settings.focusArea, settings.blurAmount};
}

FocusProbe::FocusProbe(const SceneDescription &scene) {
    buildScene(scene, scene_);
    scene_.attachTo(services_);
}

bool FocusProbe::findsObject(const std::string &hostName) {
    char field[NAME_FIELD_SIZE];
    copyNameField(field, hostName);
    // The lookup function is a plain static one that is told nothing of services_, so the current
    // host must be set for as long as the search runs.
    harness::ScopedCurrentHost current(services_);
    return findObjectByName(field, harness::HostServices::lookupFunction()) != 0;
}

FrameFocus frameFocus(const harness::FilterSettings &settings, double startTime, double endTime,
                      harness::HostServices &services) {
    DepthBlurInstance record{};
    copyNameField(record.nearName, settings.nearName);
    copyNameField(record.farName, settings.farName);
    FrameBufferAccess frame{};
    frame.startTime = startTime;
    frame.endTime = endTime;
    harness::ScopedCurrentHost current(services);
    const FocusDepths depths =
        computeFocusDepths(record, frame, harness::HostServices::lookupFunction());
    // The record started with both items at 0, so a nonzero item here was found during the
    // computation.
    return {record.nearItem != 0, record.farItem != 0, depths.nearDepth, depths.farDepth};
}

FrameFocus FocusProbe::focusAt(const harness::FilterSettings &settings, double startTime,
                               double endTime) {
    return frameFocus(settings, startTime, endTime, services_);
}

} // namespace cli
