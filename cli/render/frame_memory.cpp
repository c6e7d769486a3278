/*
 * Derives a memory budget from the machine, tunes malloc and counts the bytes frames hold against
 * the budget: take blocks until there is room, and give returns bytes and wakes the waiters.
 */
#include "cli/render/frame_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace cli {

uint64_t memoryForFrames() {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream words(line);
        std::string name;
        uint64_t kib = 0;
        if (words >> name >> kib && name == "MemAvailable:")
            return kib * 1024 / 4 * 3;
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    // With no usable answer the budget is the largest value, in effect no limit.
    return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) / 4 * 3 : UINT64_MAX;
}

void keepFrameMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 32 << 20);
}

void stopKeepingFrameMemory() {
    mallopt(M_TRIM_THRESHOLD, 128 << 10);
    mallopt(M_TOP_PAD, 128 << 10);
}

bool FrameMemory::take(uint64_t bytes, const std::function<bool()> &stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A lone frame may hold more than the budget; min then makes the room 0 instead of letting the
    // subtraction wrap.
    while (held_ != 0 && bytes > budget_ - std::min(budget_, held_)) {
        if (stop())
            return false;
        // The time limit matters because `stop` can turn true without a notification.
        freed_.wait_for(lock, std::chrono::milliseconds(100));
    }
    held_ += bytes;
    return true;
}

void FrameMemory::give(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ -= std::min(held_, bytes);
    }
    freed_.notify_all();
}

} // namespace cli
