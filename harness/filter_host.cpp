/*
 * Drives a module's filter from the host's side. FilterHost activates the handler server, which
 * fills handler_, then creates instances and renders frames through that record; both throw until
 * an activation has returned ACTIVATE_OK. Activation, creation, rendering and destruction run
 * inside a ScopedCurrentHost, so lookups the module makes meanwhile reach this host's services. A
 * FilterInstance points back at its FilterHost, which must therefore outlive it.
 */
#include "filter_host.h"

#include "host/module_header.h"
#include "host_error.h"

#include <utility>

namespace harness {

FilterInstance::~FilterInstance() {
    // A moved-from instance holds null and has nothing to destroy.
    if (instance_ != nullptr) {
        ScopedCurrentHost scope(host_->services());
        host_->handler().destroyInstance(instance_);
    }
}

FilterInstance::FilterInstance(FilterInstance &&other) noexcept
    : host_(other.host_), instance_(std::exchange(other.instance_, nullptr)) {}

FilterInstance &FilterInstance::operator=(FilterInstance &&other) noexcept {
    if (this != &other) {
        // The local takes over the previous instance together with its own host, and destroys it
        // through that host when this block ends.
        FilterInstance old(std::move(*this));
        host_ = other.host_;
        instance_ = std::exchange(other.instance_, nullptr);
    }
    return *this;
}

FilterHost::FilterHost(const ModuleFile &module, HostServices &services)
    : module_(module), services_(services) {}

int32_t FilterHost::activateHandler(int32_t version) {
    ServerActivation activate = module_.findServer(SERVER_CLASS_FILTER_HANDLER, FILTER_SERVER_NAME);
    ScopedCurrentHost scope(services_);
    const int32_t result = activate(version, HostServices::lookupFunction(), &handler_);
    if (result == ACTIVATE_OK)
        ready_ = true;
    return result;
}

void FilterHost::requireHandler() {
    const int32_t result = activateHandler(1);
    if (result != ACTIVATE_OK)
        throw HostError(module_.path() + ": handler activation failed with code " +
                        std::to_string(result));
    // A successful activation can still leave function pointers null. Checking them once here lets
    // later calls use the record without testing each slot.
    const ImageFilterHandler &h = handler_;
    if (h.createInstance == nullptr || h.destroyInstance == nullptr || h.copyInstance == nullptr ||
        h.loadInstance == nullptr || h.saveInstance == nullptr || h.processFrame == nullptr ||
        h.neededBuffers == nullptr)
        throw HostError(module_.path() + ": handler activation left a slot empty");
}

FilterInstance FilterHost::createInstance() const {
    if (!ready_)
        throw HostError("the handler server has not been activated");
    ScopedCurrentHost scope(services_);
    void *instance = handler_.createInstance(nullptr);
    if (instance == nullptr)
        throw HostError("the module could not create a filter instance (out of memory)");
    return FilterInstance(*this, instance);
}

void FilterHost::processFrame(void *instance, FrameBuffers &frame, double startTime, double endTime,
                              ProgressMonitor *monitor) const {
    if (!ready_)
        throw HostError("the handler server has not been activated");
    ScopedCurrentHost scope(services_);
    ScopedCurrentFrame current(frame);
    const FrameBufferAccess access = frame.access(startTime, endTime, monitor);
    handler_.processFrame(instance, &access);
    // Publishes the remainder since the last full batch: after 5000 byteLine calls counted from
    // zero, the published figure rises from 4096 to 5000.
    frame.publishFetches();
}

int32_t FilterHost::activateInterface(void *instance, int32_t version) const {
    ServerActivation activate =
        module_.findServer(SERVER_CLASS_FILTER_INTERFACE, FILTER_SERVER_NAME);
    ScopedCurrentHost scope(services_);
    return activate(version, HostServices::lookupFunction(), instance);
}

} // namespace harness
