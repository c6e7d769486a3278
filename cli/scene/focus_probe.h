// The module's own focus rules asked about a scene before any frame: which
// names it finds, by its own matcher, and the focus depths of a frame.
#ifndef LENSMIST_CLI_SCENE_FOCUS_PROBE_H
#define LENSMIST_CLI_SCENE_FOCUS_PROBE_H

#include "depth/blur_radius.h"
#include "harness/host_services.h"
#include "harness/scene.h"
#include "harness/settings_file.h"
#include "cli/scene/scene_file.h"

#include <string>

namespace cli {

struct FrameFocus {
    bool nearFound = false;
    bool farFound = false;
    double nearDepth = 0.0;
    double farDepth = 0.0;
};

// The focus depths the module computes for a frame of these times, with the
// objects of `services`' scene.
FrameFocus frameFocus(const harness::FilterSettings &settings, double startTime, double endTime,
                      harness::HostServices &services);

// The frame's rule: the focus depths as the module finds them in the scene of
// `services` at the frame's times, and the settings the instance holds.
FocusRule frameFocusRule(const harness::FilterSettings &settings, double startTime, double endTime,
                         harness::HostServices &services);

class FocusProbe {
public:
    explicit FocusProbe(const SceneDescription &scene);
    FocusProbe(const FocusProbe &) = delete;
    FocusProbe &operator=(const FocusProbe &) = delete;

    // Whether the module's search by name finds an object named `hostName`.
    bool findsObject(const std::string &hostName);

    // The focus depths the module computes for a frame of these times.
    FrameFocus focusAt(const harness::FilterSettings &settings, double startTime, double endTime);

private:
    harness::HostServices services_;
    harness::Scene scene_;
};

} // namespace cli

#endif
