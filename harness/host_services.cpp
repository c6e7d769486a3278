/*
 * Answers the module's service lookups by name and logs what it asked for. The lookup and error
 * callbacks are static functions that find their HostServices through a per-thread pointer, set
 * and restored by ScopedCurrentHost. With no host current, a lookup returns null and an error
 * report is dropped.
 */
#include "host_services.h"

#include "thread_slot.h"

namespace harness {

namespace {

HARNESS_THREAD_SLOT HostServices *currentServices = nullptr;

void *lookupTrampoline(const char *serviceName, int32_t reserved) {
    HostServices *services = currentServices;
    if (services == nullptr || serviceName == nullptr)
        return nullptr;
    std::string call = "lookup " + std::string(serviceName);
    if (reserved != 0)
        call += " (second argument " + std::to_string(reserved) + ")";
    // Logged before the search, so requests for absent services show up as well.
    services->log().record(call);
    return services->find(serviceName);
}

} // namespace

HostServices::HostServices() {
    messages_.reportError = &HostServices::reportError;
    provideMessages(true);
    provideDisplayInfo(true);
}

void HostServices::provide(const std::string &name, void *record) {
    // Null records are erased, never stored, so a null from find means the service is absent. Only
    // the pointer is kept: the record must outlive its entry.
    if (record == nullptr)
        services_.erase(name);
    else
        services_[name] = record;
}

void *HostServices::find(const std::string &name) const {
    auto found = services_.find(name);
    return found == services_.end() ? nullptr : found->second;
}

void HostServices::provideMessages(bool present) {
    provide(SERVICE_MESSAGES, present ? &messages_ : nullptr);
}

void HostServices::provideDisplayInfo(bool present) {
    provide(SERVICE_DISPLAY_INFO, present ? &displayInfo_ : nullptr);
}

HostGlobalLookup HostServices::lookupFunction() {
    return lookupTrampoline;
}

HostServices *HostServices::current() {
    return currentServices;
}

void HostServices::reportError(const char *first, const char *second) {
    HostServices *services = currentServices;
    if (services == nullptr)
        return;
    // Constructing a std::string from a null pointer is undefined, so null becomes empty text.
    std::string a = first != nullptr ? first : "";
    std::string b = second != nullptr ? second : "";
    // The log line is built first because the next statement moves both strings away.
    services->log().record("reportError " + a + " / " + b);
    services->reportedErrors_.emplace_back(std::move(a), std::move(b));
}

ScopedCurrentHost::ScopedCurrentHost(HostServices &services) : previous_(currentServices) {
    currentServices = &services;
}

ScopedCurrentHost::~ScopedCurrentHost() {
    currentServices = previous_;
}

} // namespace harness
