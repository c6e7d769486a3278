// Work split over threads of the tool's own: `parallelRanges` cuts [0, count)
// into contiguous ranges, one per thread, and waits for all of them.
#ifndef LENSMIST_CLI_ENGINE_PARALLEL_ROWS_H
#define LENSMIST_CLI_ENGINE_PARALLEL_ROWS_H

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace cli {

// `threads` < 1 means every core.
inline int threadCount(int threads) {
    if (threads >= 1)
        return threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

// Calls work(begin, end) for contiguous ranges covering [0, count), on up to
// `threads` threads (the calling one among them). The first exception thrown
// by any range is rethrown once all have finished.
template <typename Work> void parallelRanges(int64_t count, int threads, const Work &work) {
    if (count <= 0)
        return;
    const int64_t parts = std::min<int64_t>(threadCount(threads), count);
    if (parts == 1) {
        work(int64_t{0}, count);
        return;
    }
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto run = [&](int64_t part) {
        try {
            work(count * part / parts, count * (part + 1) / parts);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(parts - 1));
    for (int64_t part = 1; part < parts; ++part)
        helpers.emplace_back(run, part);
    run(0);
    for (std::thread &helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace cli

#endif
