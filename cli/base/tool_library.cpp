/*
 * Finds a library file through an environment variable, beside the executable, or in
 * ../lib/lensmist from there, in that order.
 */
#include "cli/base/tool_library.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace cli {

std::string executableFolder() {
    char executable[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0)
        return ".";
    // readlink() writes no terminating zero, so the length must come from its result.
    const std::string path(executable, static_cast<size_t>(length));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string toolLibraryPath(const char *environmentName, const char *fileName) {
    if (const char *named = std::getenv(environmentName); named != nullptr && *named != '\0')
        return named;
    const std::string folder = executableFolder();
    const std::string beside = folder + "/" + fileName;
    if (access(beside.c_str(), F_OK) == 0)
        return beside;
    const std::string installed = folder + "/../lib/lensmist/" + fileName;
    if (access(installed.c_str(), F_OK) == 0)
        return installed;
    // Neither file exists, yet a path is returned: a result does not prove that the file is there.
    return beside;
}

} // namespace cli
