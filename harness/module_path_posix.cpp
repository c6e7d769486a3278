#include "module_file.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#ifndef LENSMIST_INSTALLED_MODULE
#define LENSMIST_INSTALLED_MODULE "../lib/lensmist/liblensmist.so"
#endif

namespace harness {

namespace {

std::string executableFolder() {
    char executable[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0)
        return ".";
    const std::string path(executable, static_cast<size_t>(length));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string defaultModulePath() {
    if (const char *named = std::getenv("LENSMIST_MODULE"); named != nullptr && *named != '\0')
        return named;
    // In the build tree the module lies beside the executable; in an installed
    // tree, wherever it was moved, at the same place relative to the executable.
    const std::string folder = executableFolder();
    const std::string beside = folder + "/liblensmist.so";
    if (access(beside.c_str(), F_OK) == 0)
        return beside;
    const std::string installed = folder + "/" + LENSMIST_INSTALLED_MODULE;
    if (access(installed.c_str(), F_OK) == 0)
        return installed;
    return beside;
}

} // namespace harness
