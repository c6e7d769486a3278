/*
 * Turns progress callbacks into lines of text in events, each stamped with the lengths of the
 * frame trace and host log at that moment. The constructor stores this object's address in the
 * monitor, and the static callbacks cast it back. The object must therefore outlive the run.
 */
#include "event_monitor.h"

namespace pass_tests {

EventMonitor::EventMonitor(const harness::FrameBuffers &frame,
                           const harness::HostServices &services, int stopAtStep)
    : frame_(frame), services_(services), stopAtStep_(stopAtStep) {
    monitor_.data = this;
    monitor_.init = init;
    monitor_.step = step;
    monitor_.done = done;
}

std::string EventMonitor::position() const {
    return " @" + std::to_string(frame_.trace().size()) + "/" +
           std::to_string(services_.log().entries().size());
}

void EventMonitor::init(void *data, int32_t total) {
    auto *self = static_cast<EventMonitor *>(data);
    self->events.push_back("init " + std::to_string(total) + self->position());
}

int32_t EventMonitor::step(void *data, int32_t increment) {
    auto *self = static_cast<EventMonitor *>(data);
    self->events.push_back("step " + std::to_string(increment) + self->position());
    // Steps count from 1, so the default stopAtStep of 0 asks for no stop.
    return ++self->steps_ == self->stopAtStep_ ? 1 : 0;
}

void EventMonitor::done(void *data) {
    auto *self = static_cast<EventMonitor *>(data);
    self->events.push_back("done" + self->position());
}

} // namespace pass_tests
