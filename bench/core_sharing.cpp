#include "core_sharing.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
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
    const size_t lines = CYCLE_BYTES / (CACHE_LINE_WORDS * sizeof(uint64_t));
    std::vector<uint32_t> order(lines);
    std::iota(order.begin(), order.end(), 0u);
    std::mt19937 random(seed);
    for (size_t i = lines - 1; i > 0; --i)
        std::swap(order[i], order[random() % i]);
    std::vector<uint64_t> cycle(lines * CACHE_LINE_WORDS);
    for (size_t i = 0; i < lines; ++i)
        cycle[order[i] * CACHE_LINE_WORDS] = order[(i + 1) % lines] * CACHE_LINE_WORDS;
    return cycle;
}

// Seconds a load on each of `threads` threads started together, averaged.
double secondsALoad(int threads) {
    std::vector<double> seconds(static_cast<size_t>(threads));
    std::vector<uint64_t> ends(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            const std::vector<uint64_t> cycle = loadCycle(static_cast<uint32_t>(t + 1));
            uint64_t at = 0;
            for (int warm = 0; warm < 1000; ++warm)
                at = cycle[at];
            const auto started = std::chrono::steady_clock::now();
            for (long i = 0; i < LOADS; ++i)
                at = cycle[at];
            seconds[t] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                LOADS;
            ends[t] = at;
        });
    for (std::thread &worker : workers)
        worker.join();
    // The ends are kept, so the loads cannot be left out.
    volatile uint64_t sink = std::accumulate(ends.begin(), ends.end(), uint64_t(0));
    static_cast<void>(sink);
    return std::accumulate(seconds.begin(), seconds.end(), 0.0) / threads;
}

} // namespace

CacheLoadTimes cacheLoadTimes(int threads, int runs) {
    CacheLoadTimes best;
    for (int run = 0; run < runs; ++run) {
        const double alone = secondsALoad(1);
        const double atOnce = secondsALoad(std::max(threads, 1));
        best.alone = run == 0 ? alone : std::min(best.alone, alone);
        best.atOnce = run == 0 ? atOnce : std::min(best.atOnce, atOnce);
    }
    return best;
}

} // namespace bench
