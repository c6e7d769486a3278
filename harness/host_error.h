#ifndef LENSMIST_HARNESS_HOST_ERROR_H
#define LENSMIST_HARNESS_HOST_ERROR_H

#include <stdexcept>
#include <string>

namespace harness {

// Raised by the simulated host for anything a user must be told about: a file
// that is not a module, a missing server, unreadable settings.
class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string &message) : std::runtime_error(message) {}
};

} // namespace harness

#endif
