// How much the machine's threads slow one another on work that stays in a
// core's own first-level cache: on cores of their own, not at all; on cores a
// virtual machine's threads share with others (or with each other), visibly.
// Beside the sequence's figure, it says what one thread's time alone is worth
// when every thread is busy.
#ifndef LENSMIST_BENCH_CORE_SHARING_H
#define LENSMIST_BENCH_CORE_SHARING_H

namespace bench {

struct CacheLoadTimes {
    double alone = 0.0;  // seconds a load, one thread at work
    double atOnce = 0.0; // seconds a load, `threads` threads at work at once
};

// Dependent loads around a cycle of 32 KB of cache lines a thread (best of `runs`).
CacheLoadTimes cacheLoadTimes(int threads, int runs = 3);

} // namespace bench

#endif
