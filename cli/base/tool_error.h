// The tool's exit codes and the error that carries one to main.
#ifndef LENSMIST_CLI_BASE_TOOL_ERROR_H
#define LENSMIST_CLI_BASE_TOOL_ERROR_H

#include <stdexcept>
#include <string>

namespace cli {

enum ExitCode : int {
    EXIT_OK = 0,
    EXIT_FAILURE_OTHER = 1, // out of memory, or anything unforeseen
    EXIT_USAGE = 2,         // a bad command line or option value
    EXIT_INPUT = 3,         // an input, scene or settings file missing, unreadable or wrong
    EXIT_MODULE = 4,        // the module file is missing, not a module, or refuses to work
    EXIT_OUTPUT = 5,        // an output file could not be written
    EXIT_INTERRUPTED = 130, // Ctrl-C
};

// The codes above, for the help texts.
constexpr char EXIT_CODES_TEXT[] =
    "Exit codes: 0 done, 1 unexpected failure, 2 bad command line or option value,\n"
    "3 input, scene or settings file missing or wrong, 4 module file missing or not a\n"
    "module, 5 output not written, 130 interrupted by Ctrl-C (143 by SIGTERM).";

class ToolError : public std::runtime_error {
public:
    ToolError(ExitCode code, const std::string &message)
        : std::runtime_error(message), code_(code) {}
    ExitCode code() const { return code_; }

private:
    ExitCode code_;
};

} // namespace cli

#endif
