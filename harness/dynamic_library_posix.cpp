#include "dynamic_library.h"

#include "host/module_header.h"
#include "host_error.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace harness {

DynamicLibrary::DynamicLibrary(const std::string &path) : path_(path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        throw HostError("module file not found: " + path);
    if (!S_ISREG(info.st_mode))
        throw HostError("module path is not a file: " + path);
    // A name without a folder would make dlopen search the library path; the
    // file meant is the one in the current folder.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char *reason = dlerror();
        throw HostError("cannot load " + path +
                        " as a module: " + (reason != nullptr ? reason : "unknown reason"));
    }
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr)
        dlclose(handle_);
}

const void *DynamicLibrary::moduleDescriptor() const {
    return dlsym(handle_, MODULE_DESCRIPTOR_SYMBOL);
}

} // namespace harness
