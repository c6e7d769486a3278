/*
 * Times a parallel copy between two 512 MiB buffers and returns the fastest run as bytes per
 * second. One lambda serves both phases: it splits the buffers among fresh threads, which first
 * fill their shares and later copy them. Joining the team ends each phase, so the clock also
 * covers starting and joining threads.
 */
#include "memory_bandwidth.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace bench {

double memoryBandwidth(int threads, int runs) {
    constexpr size_t BYTES = size_t(512) << 20; // each of source and target
    threads = std::max(threads, 1);
    std::unique_ptr<uint8_t[]> source(new uint8_t[BYTES]);
    std::unique_ptr<uint8_t[]> target(new uint8_t[BYTES]);
    const auto copyShares = [&](bool touchOnly) {
        std::vector<std::thread> team;
        for (int t = 0; t < threads; ++t)
            team.emplace_back([&, t] {
                // Multiplying before dividing makes neighbouring shares meet without gaps: three
                // threads split at 178956970 and 357913941, and the last ends at BYTES.
                const size_t begin = BYTES * t / threads, end = BYTES * (t + 1) / threads;
                if (touchOnly) {
                    std::memset(source.get() + begin, t + 1, end - begin);
                    std::memset(target.get() + begin, 0, end - begin);
                } else {
                    std::memcpy(target.get() + begin, source.get() + begin, end - begin);
                }
            });
        for (std::thread &thread : team)
            thread.join();
    };
    copyShares(true); // the pages in place, on the threads that use them
    double best = 0.0;
    for (int run = 0; run < runs; ++run) {
        const auto started = std::chrono::steady_clock::now();
        copyShares(false);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Each byte counts twice, once read and once written: 0.25 s gives about 4.29e9 bytes a
        // second. With no runs the result stays 0.
        best = std::max(best, 2.0 * BYTES / seconds);
    }
    return best;
}

} // namespace bench
