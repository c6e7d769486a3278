/*
 * Finds the folder this shared library was loaded from by asking the dynamic loader about one of
 * its own functions, then picks the installed module there or, failing that, the build tree's.
 */
#include "module_location.h"

#include <dlfcn.h>
#include <unistd.h>

namespace lensmist_python {

namespace {

std::string ownFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&defaultPluginModule), &info) == 0 ||
        info.dli_fname == nullptr)
        return ".";
    const std::string path = info.dli_fname;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

} // namespace

std::string defaultPluginModule() {
    const std::string folder = ownFolder();
    const std::string installed = folder + "/" + LENSMIST_MODULE_FROM_PYTHON;
    const std::string built = folder + "/../bin/liblensmist.so";
    // The installed path also comes back when neither file exists, so a result does not prove that
    // there is a file.
    if (!exists(installed) && exists(built))
        return built;
    return installed;
}

} // namespace lensmist_python
