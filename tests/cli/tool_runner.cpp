/*
 * Starts the tool or a shell script in a child process, collects what it prints, and turns its
 * wait status into a ToolResult. Plain runs use two pipes, drained together until both end, and
 * only then reap the child. A TerminalRun uses a pseudo-terminal instead and collects its text
 * step by step in shown_, so a test can wait for a pattern, send a signal and then call finish.
 * Once finish has reaped the child it clears child_, which tells the destructor that nothing is
 * left to kill.
 */
#include "tool_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace cli_testing {

namespace {

// The pointers lead into the strings of `words`, which must outlive the result and stay unchanged.
// execv needs the null pointer at the end.
std::vector<char *> argvOf(std::vector<std::string> &words) {
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// Just one of the two fields is set, so the other keeps its default: exit code -1 for a signal,
// signal 0 for a normal end.
ToolResult resultOf(int status) {
    ToolResult result;
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.termSignal = WTERMSIG(status);
    return result;
}

[[noreturn]] void execTool(std::vector<std::string> words) {
    std::vector<char *> argv = argvOf(words);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers that the
    // forked child has copied from the test process; 127 is the shell's code for a command that
    // was not found.
    _exit(127);
}

} // namespace

std::string toolPath() {
    return LENSMIST_TOOL_PATH;
}

std::string samplesPath(const std::string &relative) {
    return std::string(LENSMIST_SAMPLES_DIR) + "/" + relative;
}

std::vector<std::string> sampleSequenceOptions(const std::string &output,
                                               const std::string &frames) {
    return {samplesPath("sequence/color.####.png"),
            samplesPath("sequence/depth.%04d.exr"),
            "-o",
            output,
            "--scene",
            samplesPath("sequence/scene.json"),
            "--near",
            "Monkey",
            "--far",
            "Ring",
            "--focus-area",
            "3",
            "--blur",
            "4",
            "--frames",
            frames};
}

namespace {

ToolResult runProgram(const std::vector<std::string> &words, const std::string &folder) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(errPipe[0]);
        // An empty folder name means staying in the current directory. 126 keeps a failed chdir
        // apart from a failed exec.
        if (!folder.empty() && chdir(folder.c_str()) != 0)
            _exit(126);
        execTool(words);
    }
    // The parent has to give up its copies of the write ends: while one is open, read never
    // reports the end and the loop below would not finish.
    close(outPipe[1]);
    close(errPipe[1]);

    std::string out, err;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    // Both pipes are served in one loop. Reading one to its end first could deadlock, with the
    // tool blocked on the other once that pipe is full.
    while (open > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN: when the writer has gone, poll reports a hang-up
            // and the read returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? out : err).append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                // poll ignores negative descriptors, so a finished pipe keeps its slot without
                // waking the loop again.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    ToolResult result = resultOf(status);
    result.out = std::move(out);
    result.err = std::move(err);
    return result;
}

} // namespace

ToolResult runTool(const std::vector<std::string> &arguments) {
    std::vector<std::string> words{toolPath()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram(words, "");
}

ToolResult runShell(const std::string &script, const std::string &folder) {
    return runProgram({"/bin/sh", "-c", script}, folder);
}

ScopedEnvironment::ScopedEnvironment(const std::string &name, const std::string &value)
    : name_(name) {
    // before_ stays empty if the variable was not set, which the destructor needs to tell "unset"
    // from "set to an empty string".
    if (const char *before = std::getenv(name.c_str()))
        before_ = before;
    setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (before_)
        setenv(name_.c_str(), before_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

TerminalRun::TerminalRun(const std::vector<std::string> &arguments) {
    std::vector<std::string> words{toolPath()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // A fixed 100 by 30 terminal gives the tool the same width wherever the tests run.
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    // In the child, forkpty makes the new terminal its stdin, stdout and stderr, so the two output
    // streams arrive mixed and `err` stays empty in the result.
    child_ = forkpty(&master_, nullptr, nullptr, &size);
    if (child_ < 0)
        throw std::runtime_error("forkpty failed");
    if (child_ == 0)
        execTool(words);
}

TerminalRun::~TerminalRun() {
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0)
        close(master_);
}

// False means the terminal has ended; a timeout returns true, since more may still come. On Linux,
// reading the master fails once the other side is closed, which is why errors count as the end.
bool TerminalRun::readSome(int timeoutMs) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0)
        return true;
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0)
        return false; // the tool has closed the terminal
    shown_.append(buffer, static_cast<size_t>(got));
    return true;
}

bool TerminalRun::waitFor(const std::string &pattern, std::chrono::milliseconds timeout) {
    const std::regex wanted(pattern);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The search covers everything shown since the start, so text from before the call matches at
    // once. After the deadline or the end, one last search catches what the final read added.
    while (!std::regex_search(shown_, wanted)) {
        if (std::chrono::steady_clock::now() >= deadline || !readSome(20))
            return std::regex_search(shown_, wanted);
    }
    return true;
}

void TerminalRun::sendSignal(int signalNumber) {
    kill(child_, signalNumber);
}

bool TerminalRun::waitUntilTaken(int signalNumber, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The kernel's masks hold signal n at bit n - 1: SIGINT, number 2, is mask 2. SigPnd covers
    // signals pending for the thread and ShdPnd those pending for the whole process, so both must
    // be clear.
    const unsigned long long bit = 1ull << (signalNumber - 1);
    const std::string status = "/proc/" + std::to_string(child_) + "/status";
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(status);
        if (!file.is_open())
            return false; // the tool has ended
        bool pending = false;
        for (std::string line; std::getline(file, line);)
            if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
                pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
        if (!pending)
            return true;
        // Keeps draining the terminal, as a tool blocked on a full one might not get on.
        readSome(5);
    }
    return false;
}

ToolResult TerminalRun::finish(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (true) {
        readSome(20);
        const pid_t ended = waitpid(child_, &status, WNOHANG);
        if (ended == child_)
            break;
        // A tool that overstays is killed, so the result then carries SIGKILL as its signal
        // instead of an exit code.
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child_, SIGKILL);
            waitpid(child_, &status, 0);
            break;
        }
    }
    // What the tool wrote just before it ended may still wait in the terminal.
    while (true) {
        pollfd fd{master_, POLLIN, 0};
        char buffer[4096];
        if (poll(&fd, 1, 50) <= 0)
            break;
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got <= 0)
            break;
        shown_.append(buffer, static_cast<size_t>(got));
    }
    // The process has been reaped and its number may be reused; the destructor must not signal it.
    child_ = -1;
    ToolResult result = resultOf(status);
    result.out = shown_;
    return result;
}

// A file that can't be opened gives an empty string, just like an empty file.
std::string readFileText(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFileText(const std::string &path, const std::string &text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

bool fileExists(const std::string &path) {
    struct stat info {};
    // Follows links, so a link whose target is gone counts as absent.
    return stat(path.c_str(), &info) == 0;
}

} // namespace cli_testing
