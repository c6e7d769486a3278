// Runs the lensmist binary as a user would: with arguments, its output
// captured, or on a pseudo-terminal to watch its progress bar and signal it.
#ifndef LENSMIST_TESTS_CLI_TOOL_RUNNER_H
#define LENSMIST_TESTS_CLI_TOOL_RUNNER_H

#include "support/temp_folder.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace cli_testing {

struct ToolResult {
    int exitCode = -1;  // -1 when ended by a signal
    int termSignal = 0; // the signal that ended it, or 0
    std::string out;
    std::string err;
};

// stdout and stderr are pipes (not a terminal); stdin is /dev/null.
ToolResult runTool(const std::vector<std::string> &arguments);

// `script` run by /bin/sh in `folder`, output captured as by runTool.
ToolResult runShell(const std::string &script, const std::string &folder);

// Sets an environment variable for the tools run while this lives.
class ScopedEnvironment {
public:
    ScopedEnvironment(const std::string &name, const std::string &value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    std::string name_;
    std::optional<std::string> before_;
};

// The tool on a pseudo-terminal: stdout and stderr both go to it.
class TerminalRun {
public:
    explicit TerminalRun(const std::vector<std::string> &arguments);
    ~TerminalRun();
    TerminalRun(const TerminalRun &) = delete;
    TerminalRun &operator=(const TerminalRun &) = delete;

    // Reads the terminal until `pattern` (an ECMAScript regex) matches what was
    // shown, or the timeout passes, or the tool ends; true when it matched.
    bool waitFor(const std::string &pattern, std::chrono::milliseconds timeout);
    void sendSignal(int signalNumber);
    pid_t pid() const { return child_; }
    // Waits until a thread of the tool has taken the signal sent to it (it is no
    // longer pending), or the timeout passes; true when it was taken.
    bool waitUntilTaken(int signalNumber, std::chrono::milliseconds timeout);
    // Waits for the tool to end, reading what is left; the result's `out`
    // holds everything shown on the terminal.
    ToolResult finish(std::chrono::milliseconds timeout);

private:
    bool readSome(int timeoutMs);

    pid_t child_ = -1;
    int master_ = -1;
    std::string shown_;
};

// A fresh empty folder, removed with everything in it when this goes.
using TempFolder = test_support::TempFolder;

std::string toolPath();
std::string samplesPath(const std::string &relative);
// The words after the command that render the sample sequence's `frames`
// into `output`, focused from the Monkey to the Ring.
std::vector<std::string> sampleSequenceOptions(const std::string &output,
                                               const std::string &frames);
std::string readFileText(const std::string &path);
void writeFileText(const std::string &path, const std::string &text);
bool fileExists(const std::string &path);

} // namespace cli_testing

#endif
