// The process's one set of helper threads, shared by every step that splits
// its work into parts: the frames of a sequence, the direct engine's tiles,
// the PNG encoder's runs and the OpenEXR library's blocks. Parts run on the
// calling thread and on up to workHelpers() helpers, so a process sized to N
// threads (`-j N`: N - 1 helpers) never runs more than N at once; with no
// helpers every part runs on the thread that asked.
#ifndef LENSMIST_CLI_BASE_WORK_POOL_H
#define LENSMIST_CLI_BASE_WORK_POOL_H

#include <cstddef>
#include <functional>

namespace cli {

// The helpers beside the calling thread; negative: one per core but one (the
// default). Meant for the start of a command, before parallel work begins.
void setWorkHelpers(int helpers);
int workHelpers();

// Threads that parts may run on at once: the helpers and the caller.
inline int workThreads() {
    return workHelpers() + 1;
}

// Whether this thread is one of the helpers.
bool onWorkHelper();

// Whether a helper would take a part handed out now: one waits for work (or
// is yet to start) with nothing else queued for it.
bool workHelperFree();

// Calls work(part) for every part in [0, parts), on this thread and on the
// helpers that are free, and returns once every part has returned. The first
// exception a part throws is rethrown then. Safe from several threads at once
// and from within a part (a caller runs the parts no helper has taken, so
// nested calls never wait for a thread that is not working).
void runParts(size_t parts, const std::function<void(size_t)> &work);

// Runs `task` on a helper as soon as one is free (before any waiting part);
// on this thread, now, when there is no helper. `task` must not throw.
void postWork(std::function<void()> task);

// Hands `task` to a helper that waits for work and is not promised another
// posted task, and says so; false (`task` kept) when none does.
bool postWorkIfIdle(std::function<void()> &task);

// Lets every helper leave once the work given is done, and waits for them;
// later work starts new ones. A thread that ends gives back the memory its
// allocator keeps for it, which a helper kept waiting would hold until the
// process ends, to be freed then on one thread. No-op on a helper.
void endWorkHelpers();

} // namespace cli

#endif
