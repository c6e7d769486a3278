#ifndef LENSMIST_HARNESS_DYNAMIC_LIBRARY_H
#define LENSMIST_HARNESS_DYNAMIC_LIBRARY_H

#include <string>

namespace harness {

// A loaded module file. On Windows the descriptor is found by ordinal 1, as the
// host finds it; elsewhere by its symbol name.
class DynamicLibrary {
public:
    explicit DynamicLibrary(const std::string &path); // throws HostError
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary &) = delete;
    DynamicLibrary &operator=(const DynamicLibrary &) = delete;

    // Address of the exported module descriptor, or null when there is none.
    const void *moduleDescriptor() const;
    const std::string &path() const { return path_; }

private:
    std::string path_;
    void *handle_ = nullptr;
};

} // namespace harness

#endif
