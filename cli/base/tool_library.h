// Where the tool's own shared libraries are: the one an environment variable
// names, else the file beside the executable (the build tree), else in
// ../lib/lensmist/ from it (an installed tree, which may be moved as a whole).
#ifndef LENSMIST_CLI_BASE_TOOL_LIBRARY_H
#define LENSMIST_CLI_BASE_TOOL_LIBRARY_H

#include <string>

namespace cli {

// The folder of the running executable ("." when it cannot be told).
std::string executableFolder();

// `environmentName`'s value when set and not empty; else `fileName` beside
// the executable or in ../lib/lensmist/, whichever exists (beside, when neither).
std::string toolLibraryPath(const char *environmentName, const char *fileName);

} // namespace cli

#endif
