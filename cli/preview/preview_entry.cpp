// The entry of liblensmist_preview.so: the preview run by the library's own
// copy of the tool's code, with its own signal handlers (the tool's flag for
// Ctrl-C is not this library's).
#include "cli/base/interrupt.h"
#include "cli/base/tool_error.h"
#include "cli/preview/preview_library.h"

#include <cstring>
#include <exception>
#include <new>

extern "C" __attribute__((visibility("default"))) void
lensmistRunPreview(cli::preview::PreviewCall *call) {
    using cli::preview::PreviewCall;
    // The version first, then the sizes: a call of another build is left
    // unaccepted, which the tool reports.
    if (call == nullptr || std::strcmp(call->version, LENSMIST_VERSION) != 0 ||
        call->callSize != sizeof(PreviewCall) ||
        call->flagsSize != sizeof(cli::preview::PreviewFlags) ||
        call->consoleSize != sizeof(cli::Console) || call->error == nullptr)
        return;
    call->accepted = 1;
    try {
        cli::installInterruptHandlers();
        call->exitCode = cli::preview::runPreview(std::move(*call->flags), *call->console);
        return;
    } catch (const cli::ToolError &error) {
        call->exitCode = error.code();
        *call->error = error.what();
    } catch (const std::bad_alloc &) {
        call->exitCode = cli::EXIT_FAILURE_OTHER;
        *call->error = "out of memory";
    } catch (const std::exception &error) {
        call->exitCode = cli::EXIT_FAILURE_OTHER;
        *call->error = error.what();
    }
}
