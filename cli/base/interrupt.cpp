#include "cli/base/interrupt.h"

#include "cli/base/stream_wait.h"
#include "cli/base/temporary_files.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace cli {

namespace {

std::atomic<int> requestedBy{0};
std::atomic<int> framesPlanned{0};
std::atomic<int> framesWritten{0};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

// What follows is async-signal-safe: no allocation, no stdio.
void put(const char *text) {
    size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t wrote = ::write(STDERR_FILENO, text, length);
        if (wrote <= 0)
            return;
        text += wrote;
        length -= static_cast<size_t>(wrote);
    }
}

void putNumber(int value) {
    char digits[16];
    int at = sizeof digits - 1;
    digits[at] = '\0';
    unsigned magnitude = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && at > 0);
    put(digits + at);
}

// "3 of 12 frames were written", or what is known before the frames are.
void putWritten() {
    const int planned = framesPlanned.load();
    if (planned == 0) {
        put("no frame was written");
        return;
    }
    putNumber(framesWritten.load());
    put(" of ");
    putNumber(planned);
    put(" frames were written");
}

void putLeft(bool allRemoved, const char *whenNoneLeft) {
    put(allRemoved ? whenNoneLeft
                   : "; some hidden temporary files (.NAME.tmp-*) may be left beside the "
                     "outputs, and the next run that writes there removes them");
    put("\n");
}

[[noreturn]] void stopAtOnce(int signalNumber) {
    const bool allRemoved = removeTemporaryFilesNow();
    put("\nlensmist: stopped at once (");
    put(signalNumber == SIGINT ? "second Ctrl-C" : "second signal");
    put("): ");
    putWritten();
    const bool planned = framesPlanned.load() != 0;
    put(planned ? " and stay; the frames in flight were dropped unfinished" : "");
    putLeft(allRemoved, planned ? " and left no files" : "");
    ::_exit(128 + signalNumber);
}

// A thread waits on a FIFO, a pipe or a device, which may never answer: the
// first signal ends the tool as the end of an interrupted run would.
[[noreturn]] void stopWhileWaiting(int signalNumber) {
    const bool allRemoved = removeTemporaryFilesNow();
    put("lensmist: error: ");
    put(signalNumber == SIGINT ? "interrupted (Ctrl-C)" : "terminated");
    put(" while waiting on a FIFO, a pipe or a device: ");
    putWritten();
    putLeft(allRemoved, "");
    ::_exit(128 + signalNumber);
}

void stopIfAsked() {
    if (const int signalNumber = requestedBy.load())
        stopWhileWaiting(signalNumber);
}

extern "C" void onInterrupt(int signalNumber) {
    int none = 0;
    if (!requestedBy.compare_exchange_strong(none, signalNumber))
        stopAtOnce(signalNumber);
    if (waitingOnStream())
        stopWhileWaiting(signalNumber);
}

} // namespace

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    setStreamWaitCheck(stopIfAsked);
    // A reader that goes away (-o - | head) is a write error, not the end of the tool.
    std::signal(SIGPIPE, SIG_IGN);
}

bool interruptRequested() {
    return requestedBy.load() != 0;
}

int interruptSignal() {
    return requestedBy.load();
}

void setFramesPlanned(int frames) {
    framesPlanned.store(frames);
}

void setFramesWritten(int frames) {
    framesWritten.store(frames);
}

} // namespace cli
