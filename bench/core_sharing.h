// How much the machine's threads slow one another on the same work, each on
// its own data: on work that stays in a core's own first-level cache, not at
// all on cores of their own, visibly on cores a virtual machine's threads
// share with others (or with each other). Beside the sequence's figure, it
// says what one thread's time alone is worth when every thread is busy.
#ifndef LENSMIST_BENCH_CORE_SHARING_H
#define LENSMIST_BENCH_CORE_SHARING_H

#include <functional>

namespace bench {

struct SharedTimes {
    double alone = 0.0;  // seconds of the work, one thread at it
    double atOnce = 0.0; // its mean seconds with `threads` threads at it at once
};

// What `work` times itself, the seconds it returns, on one thread and on
// `threads` threads at once, best of `runs`. `together()` returns once every
// thread of the run has called it: work calls it before what it times.
using TimedWork = std::function<double(int thread, const std::function<void()> &together)>;
SharedTimes timesAtOnce(int threads, const TimedWork &work, int runs);

// Dependent loads around a cycle of 32 KB of cache lines a thread (best of `runs`):
// seconds a load.
SharedTimes cacheLoadTimes(int threads, int runs = 3);

} // namespace bench

#endif
