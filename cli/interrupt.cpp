/*
 * Keeps the first stop signal in an atomic that the rest of the program can poll.
 */
#include "interrupt.h"

#include <atomic>
#include <csignal>

namespace cli {

namespace {

std::atomic<int> requestedBy{0};
static_assert(std::atomic<int>::is_always_lock_free, "written from a signal handler");

extern "C" void onInterrupt(int signalNumber) {
    int none = 0;
    // Swaps only from 0, so a later signal does not replace the first.
    requestedBy.compare_exchange_strong(none, signalNumber);
}

} // namespace

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action for a caught signal, so the same signal again ends
    // the process.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interruptRequested() { return requestedBy.load() != 0; }

int interruptSignal() { return requestedBy.load(); }

} // namespace cli
