#ifndef LENSMIST_HARNESS_FRAME_BUFFERS_H
#define LENSMIST_HARNESS_FRAME_BUFFERS_H

#include "host/frame_access.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace harness {

// One frame as the host renders it: red, green, blue and alpha planes of bytes
// and a depth plane of floats, which stay as rendered while the module writes
// its results into separate output planes through putRGB and putAlpha.
class FrameBuffers {
public:
    FrameBuffers(int32_t width, int32_t height);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // Input, row-major, one value per pixel.
    std::vector<uint8_t> &input(int32_t bufferCode); // BUF_RED .. BUF_ALPHA
    const std::vector<uint8_t> &input(int32_t bufferCode) const;
    std::vector<float> &depth() { return depth_; }
    const std::vector<float> &depth() const { return depth_; }
    void setPixel(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a, float depth);

    // Output, as written by the module; `written` is 1 where putRGB came for the pixel.
    const std::vector<uint8_t> &output(int32_t bufferCode) const; // BUF_RED .. BUF_ALPHA
    const std::vector<uint8_t> &written() const { return written_; }
    // Interleaved RGBA of the output planes.
    std::vector<uint8_t> outputRGBA() const;
    void clearOutput();

    // Calls made by the module during the last pass. The per-sample calls are
    // only counted; with tracing on, every frame call is also recorded.
    struct Counters {
        uint64_t byteLine = 0;
        uint64_t floatLine = 0;
        uint64_t putRGB = 0;
        uint64_t putAlpha = 0;
        uint64_t badRequests = 0; // a row or buffer outside the frame, or a write outside it
    };
    const Counters &counters() const { return counters_; }
    void resetCounters();

    // byteLine calls so far, readable from any thread while a pass runs: kept
    // up to date every FETCHES_PER_PUBLISH calls and exact once the pass is over.
    static constexpr uint64_t FETCHES_PER_PUBLISH = 4096; // a power of two
    uint64_t publishedFetches() const { return publishedFetches_.load(std::memory_order_relaxed); }
    void publishFetches() {
        publishedFetches_.store(counters_.byteLine, std::memory_order_relaxed);
    }

    enum class CallKind : uint8_t { ByteLine, FloatLine, PutRGB, PutAlpha };
    struct Call {
        CallKind kind;
        int32_t a; // buffer code, or x
        int32_t b; // row, or y
    };
    void setTracing(bool on) { tracing_ = on; }
    const std::vector<Call> &trace() const { return trace_; }
    void clearTrace() { trace_.clear(); }

    // The frame access record for one pass over this frame; valid while the
    // frame is current on the calling thread (ScopedCurrentFrame).
    FrameBufferAccess access(double startTime, double endTime, ProgressMonitor *monitor) const;

private:
    friend struct FrameCallbacks;
    int planeIndex(int32_t bufferCode) const;

    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> inputPlanes_[4];
    std::vector<float> depth_;
    std::vector<uint8_t> outputPlanes_[4];
    std::vector<uint8_t> written_;
    std::vector<uint8_t> scratchBytes_; // answered to requests outside the frame
    std::vector<float> scratchFloats_;
    Counters counters_;
    std::atomic<uint64_t> publishedFetches_{0};
    bool tracing_ = false;
    std::vector<Call> trace_;
};

// Makes `frame` the one the frame callbacks serve on this thread.
class ScopedCurrentFrame {
public:
    explicit ScopedCurrentFrame(FrameBuffers &frame);
    ~ScopedCurrentFrame();
    ScopedCurrentFrame(const ScopedCurrentFrame &) = delete;
    ScopedCurrentFrame &operator=(const ScopedCurrentFrame &) = delete;

private:
    FrameBuffers *previous_;
};

} // namespace harness

#endif
