// Work split over threads of the tool's own: `shareOf` cuts [0, count) into
// contiguous shares, and `onTeam` runs one team of threads through phases of work.
#ifndef LENSMIST_CLI_ENGINE_PARALLEL_ROWS_H
#define LENSMIST_CLI_ENGINE_PARALLEL_ROWS_H

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace cli {

// `threads` < 1 means every core.
inline int threadCount(int threads) {
    if (threads >= 1)
        return threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

// The share [begin, end) of [0, count) that part `index` of `parts` takes.
inline std::pair<int64_t, int64_t> shareOf(int64_t count, int index, int parts) {
    return {count * index / parts, count * (index + 1) / parts};
}

// Holds each of `count` threads until all have arrived, again and again.
class PhaseBarrier {
public:
    explicit PhaseBarrier(int count) : count_(count) {}

    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t generation = generation_;
        if (++arrived_ == count_) {
            arrived_ = 0;
            ++generation_;
            released_.notify_all();
            return;
        }
        released_.wait(lock, [&] { return generation_ != generation; });
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    const int count_;
    int arrived_ = 0;
    uint64_t generation_ = 0;
};

// Calls work(index, count, barrier) on up to `threads` threads at once (the
// calling one among them), for work done in phases that the barrier
// separates; fewer when the system gives no more threads. `work` must not
// throw: a thread that left early would hold the others forever.
template <typename Work> void onTeam(int threads, const Work &work) {
    int count = threadCount(threads);
    std::mutex gateMutex;
    std::condition_variable gate;
    bool open = false;
    std::optional<PhaseBarrier> barrier;
    auto helper = [&](int index) {
        {
            std::unique_lock<std::mutex> lock(gateMutex);
            gate.wait(lock, [&] { return open; });
        }
        work(index, count, *barrier);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(count - 1));
    try {
        for (int index = 1; index < count; ++index)
            helpers.emplace_back(helper, index);
    } catch (const std::system_error &) {
        // Run with the threads there are.
    }
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        count = static_cast<int>(helpers.size()) + 1;
        barrier.emplace(count);
        open = true;
    }
    gate.notify_all();
    work(0, count, *barrier);
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace cli

#endif
