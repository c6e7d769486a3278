/*
 * Times a piece of work on one thread and then on several at once, and keeps the lowest mean of
 * each over the runs. The threads of a run share a mutex, a condition variable and an arrival
 * count, and meet once between preparing and timing. Work that throws before the meeting is still
 * counted, so the others are released, and its exception is rethrown after the threads are joined.
 * The cache measurement is one such work: it follows a chain of indices through a small buffer of
 * its own.
 */
#include "core_sharing.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace bench {

namespace {

constexpr size_t CACHE_LINE_WORDS = 8;
constexpr size_t CYCLE_BYTES = 32 * 1024;
constexpr long LOADS = 20'000'000;

// A single cycle through every cache line of the buffer in a random order
// (Sattolo's shuffle), so that each load waits for the one before.
std::vector<uint64_t> loadCycle(uint32_t seed) {
    // 32,768 bytes in lines of 64 bytes make 512 lines.
    const size_t lines = CYCLE_BYTES / (CACHE_LINE_WORDS * sizeof(uint64_t));
    std::vector<uint32_t> order(lines);
    std::iota(order.begin(), order.end(), 0u);
    std::mt19937 random(seed);
    for (size_t i = lines - 1; i > 0; --i)
        std::swap(order[i], order[random() % i]);
    std::vector<uint64_t> cycle(lines * CACHE_LINE_WORDS);
    // Linking neighbours in the shuffled order, and the last to the first, closes one cycle
    // through all lines. The order 2, 0, 1 stores 0 in word 16, 8 in word 0 and 16 in word 8.
    for (size_t i = 0; i < lines; ++i)
        cycle[order[i] * CACHE_LINE_WORDS] = order[(i + 1) % lines] * CACHE_LINE_WORDS;
    return cycle;
}

// Mean seconds of `work` on each of `threads` threads at once.
double meanSecondsAtOnce(int threads, const TimedWork &work) {
    std::mutex mutex;
    std::condition_variable allThere;
    int arrived = 0;
    // Work that returns normally must have called this exactly once: a missing call leaves the
    // others waiting, and a second one takes the count past the value they wait for.
    const auto arrive = [&](bool wait) {
        std::unique_lock<std::mutex> lock(mutex);
        if (++arrived == threads)
            allThere.notify_all();
        if (wait)
            allThere.wait(lock, [&] { return arrived == threads; });
    };
    // Each thread writes its own slot and the slots are read after the joins, so they need no
    // lock.
    std::vector<double> seconds(static_cast<size_t>(threads));
    std::vector<std::exception_ptr> failures(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            bool there = false;
            try {
                seconds[t] = work(t, [&] {
                    there = true;
                    arrive(true);
                });
            } catch (...) {
                // An exception leaving a thread's function would end the process, so it is carried
                // to the caller.
                failures[t] = std::current_exception();
                if (!there)
                    arrive(false); // the others do not wait for it
            }
        });
    for (std::thread &worker : workers)
        worker.join();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return std::accumulate(seconds.begin(), seconds.end(), 0.0) / threads;
}

} // namespace

SharedTimes timesAtOnce(int threads, const TimedWork &work, int runs) {
    SharedTimes best;
    for (int run = 0; run < runs; ++run) {
        const double alone = meanSecondsAtOnce(1, work);
        const double atOnce = meanSecondsAtOnce(std::max(threads, 1), work);
        // The two minima are kept separately and may come from different runs. With no runs both
        // stay 0.
        best.alone = run == 0 ? alone : std::min(best.alone, alone);
        best.atOnce = run == 0 ? atOnce : std::min(best.atOnce, atOnce);
    }
    return best;
}

SharedTimes cacheLoadTimes(int threads, int runs) {
    return timesAtOnce(
        threads,
        [](int thread, const std::function<void()> &together) {
            const std::vector<uint64_t> cycle = loadCycle(static_cast<uint32_t>(thread + 1));
            uint64_t at = 0;
            // A thousand loads go almost twice around the 512 lines, so the buffer is in the cache
            // before the timing.
            for (int warm = 0; warm < 1000; ++warm)
                at = cycle[at];
            together();
            const auto started = std::chrono::steady_clock::now();
            for (long i = 0; i < LOADS; ++i)
                at = cycle[at];
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // The end is kept, so the loads cannot be left out.
            volatile uint64_t sink = at;
            static_cast<void>(sink);
            return seconds / LOADS;
        },
        runs);
}

} // namespace bench
