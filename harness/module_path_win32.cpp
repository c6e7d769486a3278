/*
 * Picks the module file on Windows: a non-empty LENSMIST_MODULE, else lensmist.p in the folder of
 * the running executable.
 */
#include "module_file.h"

#include <windows.h>

#include <cstdlib>

namespace harness {

std::string defaultModulePath() {
    if (const char *named = std::getenv("LENSMIST_MODULE"); named != nullptr && *named != '\0')
        return named;
    char executable[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, executable, MAX_PATH);
    std::string folder = ".";
    // A length of MAX_PATH means the path was cut short, so the folder then stays ".".
    if (length > 0 && length < MAX_PATH) {
        std::string path(executable, length);
        const size_t slash = path.find_last_of("\\/");
        if (slash != std::string::npos)
            folder = path.substr(0, slash);
    }
    return folder + "\\lensmist.p";
}

} // namespace harness
