// Early checks of the files a command reads, so that each problem gets its own
// message before any work starts.
#ifndef LENSMIST_CLI_PLAN_INPUT_FILES_H
#define LENSMIST_CLI_PLAN_INPUT_FILES_H

#include <string>

namespace cli {

// Throws ToolError (input) unless `path` is a regular file this process can
// read; `role` names it in the message, e.g. "color file".
void requireReadableFile(const std::string &path, const std::string &role);

} // namespace cli

#endif
