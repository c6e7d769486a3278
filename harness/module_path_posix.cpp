#include "module_file.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace harness {

std::string defaultModulePath() {
    if (const char *named = std::getenv("LENSMIST_MODULE"); named != nullptr && *named != '\0')
        return named;
    char executable[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    std::string folder = ".";
    if (length > 0) {
        std::string path(executable, static_cast<size_t>(length));
        const size_t slash = path.find_last_of('/');
        if (slash != std::string::npos)
            folder = path.substr(0, slash);
    }
    return folder + "/liblensmist.so";
}

} // namespace harness
