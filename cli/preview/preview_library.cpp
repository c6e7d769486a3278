/*
 * Runs the preview out of a shared library opened at run time. The path is resolved, the library
 * opened, its entry looked up, and a PreviewCall holding pointers to this caller's own flags,
 * console and error text is handed over. The answer is read back from the same struct: an exit
 * code to return, or an error text to throw again as a ToolError.
 */
#include "cli/preview/preview_library.h"

#include "cli/base/tool_error.h"
#include "cli/base/tool_library.h"

#include <dlfcn.h>

namespace cli::preview {

std::string previewLibraryPath() {
    return toolLibraryPath("LENSMIST_PREVIEW_LIBRARY", LENSMIST_PREVIEW_LIBRARY_NAME);
}

int runPreviewFromLibrary(PreviewFlags flags, Console &console) {
    const std::string path = previewLibraryPath();
    const auto problem = [&](const std::string &why) {
        return ToolError(EXIT_FAILURE_OTHER,
                         "the preview cannot start: its library " + path + " " + why +
                             " (it comes with the tool: beside it, or in ../lib/lensmist/ "
                             "from it; LENSMIST_PREVIEW_LIBRARY names another)");
    };
    // Kept loaded for the life of the process: the preview runs until it ends.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror() forgets its message once read and may give null, so it is called once and its
        // result kept.
        const char *why = dlerror();
        throw problem(std::string("cannot be loaded (") + (why != nullptr ? why : "unknown error") +
                      ")");
    }
    const auto entry = reinterpret_cast<PreviewEntry>(dlsym(library, LENSMIST_PREVIEW_ENTRY));
    if (entry == nullptr)
        throw problem("has no entry " LENSMIST_PREVIEW_ENTRY);
    std::string error;
    PreviewCall call;
    call.version = LENSMIST_VERSION;
    call.callSize = sizeof(PreviewCall);
    call.flagsSize = sizeof(PreviewFlags);
    call.consoleSize = sizeof(Console);
    call.flags = &flags;
    call.console = &console;
    call.error = &error;
    entry(&call);
    // Tested before the other fields: a library that refuses the call leaves exitCode and error
    // untouched.
    if (!call.accepted)
        throw problem("is of another build than this lensmist");
    if (!error.empty())
        throw ToolError(static_cast<ExitCode>(call.exitCode), error);
    return call.exitCode;
}

} // namespace cli::preview
