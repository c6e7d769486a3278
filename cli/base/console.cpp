/*
 * Passes each message through write(), which under one mutex erases the progress line, writes the
 * message and draws the progress line again.
 */
#include "cli/base/console.h"

#include <cstdio>

namespace cli {

void Console::out(const std::string &line) {
    write(false, line);
}

void Console::warning(const std::string &line) {
    write(true, "lensmist: warning: " + line);
}

void Console::error(const std::string &line) {
    write(true, "lensmist: error: " + line);
}

void Console::note(const std::string &line) {
    write(true, line);
}

void Console::setProgressLine(const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // This must run while progress_ still holds the old text: with an empty text eraseProgress()
    // returns early, and the old line would stay on screen.
    eraseProgress();
    progress_ = text;
    drawProgress();
}

void Console::write(bool toErr, const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex_);
    eraseProgress();
    std::FILE *stream = toErr ? stderr : stdout;
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    drawProgress();
}

// The caller holds mutex_, which is not recursive.
void Console::eraseProgress() {
    if (progress_.empty())
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

void Console::drawProgress() {
    if (progress_.empty())
        return;
    std::fputs(progress_.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace cli
