#ifndef LENSMIST_HARNESS_MODULE_FILE_H
#define LENSMIST_HARNESS_MODULE_FILE_H

#include "dynamic_library.h"
#include "host/module_header.h"

#include <memory>
#include <string>
#include <vector>

namespace harness {

struct ServerInfo {
    std::string serverClass;
    std::string serverName;
    ServerActivation activation;
};

// A module file opened as the host opens it: loaded, its descriptor checked and
// its server table walked. Every failure is a HostError that says what is wrong.
class ModuleFile {
public:
    explicit ModuleFile(const std::string &path);

    const ModuleHeader &header() const { return *header_; }
    const std::vector<ServerInfo> &servers() const { return servers_; }
    const std::string &path() const { return library_->path(); }

    // The activation of the server with this class and name; throws HostError.
    ServerActivation findServer(const std::string &serverClass,
                                const std::string &serverName) const;

    int32_t startup() const { return header_->startupFunction(); }
    void shutdown() const { header_->shutdownFunction(); }

private:
    std::unique_ptr<DynamicLibrary> library_;
    const ModuleHeader *header_ = nullptr;
    std::vector<ServerInfo> servers_;
};

// The module file the tests and the tool use when none is named: the
// LENSMIST_MODULE environment variable, else the module beside the executable,
// else the installed module at its place relative to the executable.
std::string defaultModulePath();

} // namespace harness

#endif
