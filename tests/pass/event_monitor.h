// A progress monitor that notes each call with how far the frame's calls and
// the host's call log had come, and can ask to stop at a chosen step.
#ifndef LENSMIST_TESTS_PASS_EVENT_MONITOR_H
#define LENSMIST_TESTS_PASS_EVENT_MONITOR_H

#include "harness/frame_buffers.h"
#include "harness/host_services.h"

#include <string>
#include <vector>

namespace pass_tests {

class EventMonitor {
public:
    EventMonitor(const harness::FrameBuffers &frame, const harness::HostServices &services,
                 int stopAtStep = 0);
    EventMonitor(const EventMonitor &) = delete;
    EventMonitor &operator=(const EventMonitor &) = delete;

    ProgressMonitor *monitor() { return &monitor_; }

    // "init <total> @<frame calls>/<log entries>", "step <increment> @...", "done @...".
    std::vector<std::string> events;

private:
    static void init(void *data, int32_t total);
    static int32_t step(void *data, int32_t increment);
    static void done(void *data);
    std::string position() const;

    ProgressMonitor monitor_{};
    const harness::FrameBuffers &frame_;
    const harness::HostServices &services_;
    int stopAtStep_;
    int steps_ = 0;
};

} // namespace pass_tests

#endif
