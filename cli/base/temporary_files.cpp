#include "cli/base/temporary_files.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace cli {

namespace {

// Fixed slots, plain bytes, atomic states: removeTemporaryFilesNow() may run
// in a signal handler.
constexpr int SLOTS = 256;
constexpr size_t LONGEST_PATH = 4096;
enum SlotState : int { FREE, FILLING, HELD };
struct Slot {
    std::atomic<int> state{FREE};
    char path[LONGEST_PATH] = {}; // zero, as the state: no code runs to set them at start
};
Slot slots[SLOTS];
std::atomic<bool> overflow{false};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

} // namespace

int holdTemporaryFile(const std::string &path) {
    if (path.size() < LONGEST_PATH) {
        for (int slot = 0; slot < SLOTS; ++slot) {
            int expected = FREE;
            if (!slots[slot].state.compare_exchange_strong(expected, FILLING))
                continue;
            std::memcpy(slots[slot].path, path.c_str(), path.size() + 1);
            slots[slot].state.store(HELD);
            return slot;
        }
    }
    overflow = true;
    return -1;
}

void releaseTemporaryFile(int slot) {
    if (slot >= 0)
        slots[slot].state.store(FREE);
}

bool removeTemporaryFilesNow() {
    for (Slot &slot : slots)
        if (slot.state.load() == HELD)
            ::unlink(slot.path);
    return !overflow.load();
}

} // namespace cli
