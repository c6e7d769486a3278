/*
 * Counts the spans open now in an atomic that a signal handler can read; only a StreamWait that
 * raised the count lowers it again.
 */
#include "cli/base/stream_wait.h"

#include <sys/stat.h>

#include <atomic>

namespace cli {

namespace {
std::atomic<int> waiting{0};
std::atomic<void (*)()> checkOnWait{nullptr};

void begin() {
    // Count first, then check: a signal after the increment sees the span, and an earlier one is
    // found by the check.
    ++waiting;
    if (void (*check)() = checkOnWait.load())
        check();
}
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");
} // namespace

StreamWait::StreamWait(const std::string &path) {
    struct stat info {};
    marked_ = ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode);
    if (marked_)
        begin();
}

StreamWait::StreamWait(int fd) {
    struct stat info {};
    marked_ = ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
    if (marked_)
        begin();
}

StreamWait::~StreamWait() {
    if (marked_)
        --waiting;
}

void setStreamWaitCheck(void (*check)()) {
    checkOnWait.store(check);
}

bool waitingOnStream() {
    return waiting.load() > 0;
}

} // namespace cli
