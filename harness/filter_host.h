#ifndef LENSMIST_HARNESS_FILTER_HOST_H
#define LENSMIST_HARNESS_FILTER_HOST_H

#include "frame_buffers.h"
#include "host/filter_handler.h"
#include "host_services.h"
#include "module_file.h"

#include <string>

namespace harness {

constexpr char FILTER_SERVER_NAME[] = "Lensmist";

class FilterHost;

// One filter instance, created through the handler record and destroyed with it.
class FilterInstance {
public:
    FilterInstance(const FilterHost &host, void *instance) : host_(&host), instance_(instance) {}
    ~FilterInstance();
    FilterInstance(FilterInstance &&other) noexcept;
    FilterInstance &operator=(FilterInstance &&other) noexcept;
    FilterInstance(const FilterInstance &) = delete;
    FilterInstance &operator=(const FilterInstance &) = delete;

    void *get() const { return instance_; }

private:
    const FilterHost *host_;
    void *instance_;
};

// The host's side of the filter: activates the module's servers with this
// host's services and drives the handler record.
class FilterHost {
public:
    FilterHost(const ModuleFile &module, HostServices &services);

    // Activates the handler server; on ACTIVATE_OK the record is ready.
    int32_t activateHandler(int32_t version = 1);
    // Activates the handler and throws HostError unless it succeeds.
    void requireHandler();

    const ImageFilterHandler &handler() const { return handler_; }
    HostServices &services() const { return services_; }
    const ModuleFile &module() const { return module_; }

    // A new instance; throws HostError when the module returns none.
    FilterInstance createInstance() const;

    // Runs the handler's processFrame on one frame with this host's services;
    // the module writes into the frame's output planes.
    void processFrame(void *instance, FrameBuffers &frame, double startTime = 0.0,
                      double endTime = 0.0, ProgressMonitor *monitor = nullptr) const;

    // Runs the interface server (the options panel) on one instance.
    int32_t activateInterface(void *instance, int32_t version = 1) const;

private:
    const ModuleFile &module_;
    HostServices &services_;
    ImageFilterHandler handler_{};
    bool ready_ = false;
};

} // namespace harness

#endif
