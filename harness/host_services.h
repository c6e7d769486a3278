#ifndef LENSMIST_HARNESS_HOST_SERVICES_H
#define LENSMIST_HARNESS_HOST_SERVICES_H

#include "call_log.h"
#include "host/host_abi.h"
#include "host/scene_services.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace harness {

class Scene;

// The host's global services, each present or absent, and the log of the calls
// the module made into them.
//
// The host's lookup and callbacks carry no context, so the services that answer
// them are the ones made current on the calling thread (ScopedCurrentHost).
class HostServices {
public:
    HostServices();
    HostServices(const HostServices &) = delete;
    HostServices &operator=(const HostServices &) = delete;

    // Offers `record` under `name`; a null record makes the service absent.
    void provide(const std::string &name, void *record);
    void withdraw(const std::string &name) { provide(name, nullptr); }
    void *find(const std::string &name) const;

    // "Info Messages" and "Host Display Info", on by default.
    void provideMessages(bool present);
    void provideDisplayInfo(bool present);

    // The scene that answers the item and scene services.
    void attachScene(const Scene *scene) { scene_ = scene; }
    const Scene *scene() const { return scene_; }

    CallLog &log() { return log_; }
    const CallLog &log() const { return log_; }
    const std::vector<std::pair<std::string, std::string>> &reportedErrors() const {
        return reportedErrors_;
    }

    // The function the host hands to every activation.
    static HostGlobalLookup lookupFunction();
    // The services current on this thread, or null.
    static HostServices *current();

private:
    friend class ScopedCurrentHost;
    static void reportError(const char *first, const char *second);

    std::map<std::string, void *> services_;
    const Scene *scene_ = nullptr;
    CallLog log_;
    std::vector<std::pair<std::string, std::string>> reportedErrors_;
    MessageService messages_{};
    DisplayInfoService displayInfo_{};
};

// Makes `services` current on this thread for the scope's lifetime.
class ScopedCurrentHost {
public:
    explicit ScopedCurrentHost(HostServices &services);
    ~ScopedCurrentHost();
    ScopedCurrentHost(const ScopedCurrentHost &) = delete;
    ScopedCurrentHost &operator=(const ScopedCurrentHost &) = delete;

private:
    HostServices *previous_;
};

} // namespace harness

#endif
