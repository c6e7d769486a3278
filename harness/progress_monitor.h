#ifndef LENSMIST_HARNESS_PROGRESS_MONITOR_H
#define LENSMIST_HARNESS_PROGRESS_MONITOR_H

#include "host/frame_access.h"

#include <cstdint>
#include <functional>

namespace harness {

// The host's progress monitor for one pass: records what the module announced
// and stepped, can ask to stop at a chosen step, and can report each step to
// an observer (the tool's progress bar, its Ctrl-C handling).
class ProgressRecorder {
public:
    ProgressRecorder();
    ProgressRecorder(const ProgressRecorder &) = delete;
    ProgressRecorder &operator=(const ProgressRecorder &) = delete;

    ProgressMonitor *monitor() { return &monitor_; }

    // The step call with this 1-based number answers "stop"; 0 never stops.
    void abortAtStep(int64_t step) { abortAtStep_ = step; }
    // Called on every step with the steps so far and the announced total;
    // returning true asks the module to stop.
    std::function<bool(int64_t steps, int32_t total)> onStep;

    int32_t initCalls = 0;
    int32_t announcedTotal = -1;
    int64_t steps = 0;
    int64_t stepIncrements = 0;
    int32_t doneCalls = 0;
    bool stopRequested = false;

private:
    static void init(void *data, int32_t total);
    static int32_t step(void *data, int32_t increment);
    static void done(void *data);

    ProgressMonitor monitor_{};
    int64_t abortAtStep_ = 0;
};

} // namespace harness

#endif
