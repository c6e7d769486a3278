/*
 * Bridges the host's C progress callbacks to a C++ object: the constructor stores `this` as the
 * record's data pointer, and each static callback casts it back to update that recorder's
 * counters.
 */
#include "progress_monitor.h"

namespace harness {

ProgressRecorder::ProgressRecorder() {
    monitor_.data = this;
    monitor_.init = init;
    monitor_.step = step;
    monitor_.done = done;
}

void ProgressRecorder::init(void *data, int32_t total) {
    auto *self = static_cast<ProgressRecorder *>(data);
    ++self->initCalls;
    self->announcedTotal = total;
}

int32_t ProgressRecorder::step(void *data, int32_t increment) {
    auto *self = static_cast<ProgressRecorder *>(data);
    ++self->steps;
    self->stepIncrements += increment;
    // steps already counts this call, so abortAtStep_ = 3 stops on the third call and on each
    // later one.
    bool stop = self->abortAtStep_ != 0 && self->steps >= self->abortAtStep_;
    if (self->onStep && self->onStep(self->steps, self->announcedTotal))
        stop = true;
    if (stop)
        self->stopRequested = true;
    return stop ? 1 : 0;
}

void ProgressRecorder::done(void *data) {
    ++static_cast<ProgressRecorder *>(data)->doneCalls;
}

} // namespace harness
