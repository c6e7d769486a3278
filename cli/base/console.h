// The tool's terminal output: messages on stdout and stderr, and one progress
// line on stderr that is cleared before a message and drawn again after it.
// Safe to use from several threads.
#ifndef LENSMIST_CLI_BASE_CONSOLE_H
#define LENSMIST_CLI_BASE_CONSOLE_H

#include <mutex>
#include <string>

namespace cli {

class Console {
public:
    void out(const std::string &line);     // stdout
    void warning(const std::string &line); // stderr, "lensmist: warning: ..."
    void error(const std::string &line);   // stderr, "lensmist: error: ..."
    void note(const std::string &line);    // stderr, as it is

    // Replaces the progress line; an empty text removes it.
    void setProgressLine(const std::string &text);

private:
    void write(bool toErr, const std::string &line);
    void eraseProgress();
    void drawProgress();

    std::mutex mutex_;
    std::string progress_;
};

} // namespace cli

#endif
