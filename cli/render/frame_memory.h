// Frames rendered at once are bounded by memory as well as by -j: each frame
// holds an estimate of what it takes while it renders (from the size of a frame
// read before it, else from its own once its passes are read), and a frame
// whose estimate does not fit beside those held waits (one frame always runs).
#ifndef LENSMIST_CLI_FRAME_MEMORY_H
#define LENSMIST_CLI_FRAME_MEMORY_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace cli {

// Bytes a frame of that many pixels takes while it renders: the passes as read,
// the engine's buffers and the encoded output, measured with either engine.
constexpr uint64_t FRAME_BYTES_PER_PIXEL = 32;

// Three quarters of the memory available now (MemAvailable), else of the
// machine's memory.
uint64_t memoryForFrames();

// The allocator's settings while frames render: frames' buffers from the heap,
// kept for the next frame, rather than pages mapped, faulted in and unmapped
// again for every frame on every thread; each thread's heap grown in large
// steps, since growing it changes the address space under the lock every page
// fault of every thread waits for, and small steps, many at once, queue them all.
void keepFrameMemory();

// Once the last frame is handed out no buffer is needed again: each thread
// gives its frames' pages back as it frees them, all at once, rather than the
// exit tearing down every thread's kept memory on one.
void stopKeepingFrameMemory();

class FrameMemory {
public:
    explicit FrameMemory(uint64_t budget) : budget_(budget) {}

    // Waits until `bytes` fit beside those held, none are held, or `stop`
    // says so (checked every 100 ms); false when stopped.
    bool take(uint64_t bytes, const std::function<bool()> &stop);
    void give(uint64_t bytes);
    uint64_t budget() const { return budget_; }

private:
    uint64_t budget_;
    uint64_t held_ = 0;
    std::mutex mutex_;
    std::condition_variable freed_;
};

} // namespace cli

#endif
