// `lensmist preview` runs from a library of its own, liblensmist_preview.so,
// loaded only for it: its web server (cpp-httplib, with OpenSSL and Brotli)
// would otherwise add milliseconds to the start of every other command. The
// library is LENSMIST_PREVIEW_LIBRARY when that is set, else the one beside
// the executable (the build tree) or in ../lib/lensmist/ from it (an installed
// tree). Tool and library are built together from the same sources: the call
// carries the tool's version and the sizes of what it hands over, and the
// library refuses any other.
#ifndef LENSMIST_CLI_PREVIEW_PREVIEW_LIBRARY_H
#define LENSMIST_CLI_PREVIEW_PREVIEW_LIBRARY_H

#include "cli/base/console.h"
#include "cli/base/tool_error.h"
#include "cli/preview/preview_command.h"

#include <cstddef>
#include <string>

#define LENSMIST_PREVIEW_LIBRARY_NAME "liblensmist_preview.so"
#define LENSMIST_PREVIEW_ENTRY "lensmistRunPreview"

namespace cli::preview {

struct PreviewCall {
    const char *version; // the tool's
    int accepted = 0;    // set by a library of the same build, which then runs the preview
    size_t callSize, flagsSize, consoleSize;
    PreviewFlags *flags;
    Console *console;
    int exitCode = EXIT_FAILURE_OTHER; // what the preview ended with
    std::string *error = nullptr;      // its error, "" when none
};

// The library's entry, with C linkage: runs the preview and says how it ended
// in `call`; nothing is thrown across.
using PreviewEntry = void (*)(PreviewCall *call);

// The library the tool would load, for messages.
std::string previewLibraryPath();

// Loads the library and runs the preview from it, as runPreview does; a
// ToolError when the library cannot be loaded or is of another build.
int runPreviewFromLibrary(PreviewFlags flags, Console &console);

} // namespace cli::preview

#endif
