/*
 * Checks a path with stat and access before it is opened, so that a missing file, a folder and a
 * file without read permission each get their own message.
 */
#include "cli/plan/input_files.h"

#include "cli/base/tool_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {

void requireReadableFile(const std::string &path, const std::string &role) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        // Saved at once, because building the message could change errno before strerror reads it.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw ToolError(EXIT_INPUT, "the " + role + " " + path + " does not exist");
        throw ToolError(EXIT_INPUT,
                        "cannot open the " + role + " " + path + ": " + std::strerror(error));
    }
    if (S_ISDIR(info.st_mode))
        throw ToolError(EXIT_INPUT, "the " + role + " " + path + " is a folder, not a file");
    if (access(path.c_str(), R_OK) != 0)
        throw ToolError(EXIT_INPUT,
                        "cannot read the " + role + " " + path + ": " + std::strerror(errno));
}

} // namespace cli
