/*
 * Serves a module's frame calls from memory. The record made by access() holds plain function
 * pointers without a frame argument, so the callbacks find their FrameBuffers through a per-thread
 * pointer that ScopedCurrentFrame sets. They use that pointer unchecked, so a scope must be alive
 * on the thread whenever the module calls them. Reads come from the input and depth planes and
 * writes go to the output planes; a request out of range is counted, then answered from a scratch
 * row or dropped.
 */
#include "frame_buffers.h"

#include "thread_slot.h"

#include <algorithm>
#include <stdexcept>

namespace harness {

namespace {
HARNESS_THREAD_SLOT FrameBuffers *currentFrame = nullptr;
}

// byteLine, called once per sample, keeps a short path of its own: a count,
// a check and the row. Tracing and bad requests take the path out of line, so
// the common one needs no stack frame.
struct FrameCallbacks {
    static const uint8_t *byteLine(int32_t bufferCode, int32_t row) {
        FrameBuffers &f = *currentFrame;
        // The mask stands in for a modulo, which works only because FETCHES_PER_PUBLISH is a power
        // of two. The low bits are all zero at calls 4096, 8192 and so on, so the atomic store is
        // reached only then.
        if ((++f.counters_.byteLine & (FrameBuffers::FETCHES_PER_PUBLISH - 1)) == 0)
            f.publishFetches();
        // Unsigned arithmetic folds two range checks into one comparison. A code below BUF_RED
        // wraps to a huge value and fails the test against 3, and row -1 becomes 4294967295 and
        // fails against the height.
        const uint32_t plane = static_cast<uint32_t>(bufferCode) - static_cast<uint32_t>(BUF_RED);
        if (!f.tracing_ && plane <= 3 &&
            static_cast<uint32_t>(row) < static_cast<uint32_t>(f.height_))
            return f.inputPlanes_[plane].data() + static_cast<size_t>(row) * f.width_;
        return tracedOrBadByteLine(f, bufferCode, row);
    }

    [[gnu::noinline, gnu::cold]] static const uint8_t *
    tracedOrBadByteLine(FrameBuffers &f, int32_t bufferCode, int32_t row) {
        if (f.tracing_)
            f.trace_.push_back({FrameBuffers::CallKind::ByteLine, bufferCode, row});
        // Valid requests also arrive here while tracing is on, so the range is tested again before
        // the answer is chosen.
        const int plane = f.planeIndex(bufferCode);
        if (plane < 0 || row < 0 || row >= f.height_) {
            ++f.counters_.badRequests;
            // The module gets a readable row of zeros instead of null, so a loop over the frame's
            // width stays within the buffer.
            return f.scratchBytes_.data();
        }
        return f.inputPlanes_[plane].data() + static_cast<size_t>(row) * f.width_;
    }

    static const float *floatLine(int32_t bufferCode, int32_t row) {
        FrameBuffers &f = *currentFrame;
        ++f.counters_.floatLine;
        if (f.tracing_)
            f.trace_.push_back({FrameBuffers::CallKind::FloatLine, bufferCode, row});
        // Depth is the one float plane, so a byte buffer code counts as a bad request here.
        if (bufferCode != BUF_DEPTH || row < 0 || row >= f.height_) {
            ++f.counters_.badRequests;
            return f.scratchFloats_.data();
        }
        return f.depth_.data() + static_cast<size_t>(row) * f.width_;
    }

    static void putRGB(int32_t x, int32_t y, const uint8_t *rgb) {
        FrameBuffers &f = *currentFrame;
        ++f.counters_.putRGB;
        if (f.tracing_)
            f.trace_.push_back({FrameBuffers::CallKind::PutRGB, x, y});
        if (x < 0 || x >= f.width_ || y < 0 || y >= f.height_) {
            ++f.counters_.badRequests;
            return;
        }
        // Planes are stored row by row: in a frame 4 wide, pixel (1, 2) is at 2 * 4 + 1 = 9. The
        // cast makes the product a size_t instead of a 32-bit int.
        const size_t at = static_cast<size_t>(y) * f.width_ + x;
        f.outputPlanes_[0][at] = rgb[0];
        f.outputPlanes_[1][at] = rgb[1];
        f.outputPlanes_[2][at] = rgb[2];
        f.written_[at] = 1;
    }

    static void putAlpha(int32_t x, int32_t y, uint8_t alpha) {
        FrameBuffers &f = *currentFrame;
        ++f.counters_.putAlpha;
        if (f.tracing_)
            f.trace_.push_back({FrameBuffers::CallKind::PutAlpha, x, y});
        if (x < 0 || x >= f.width_ || y < 0 || y >= f.height_) {
            ++f.counters_.badRequests;
            return;
        }
        f.outputPlanes_[3][static_cast<size_t>(y) * f.width_ + x] = alpha;
    }
};

FrameBuffers::FrameBuffers(int32_t width, int32_t height) : width_(width), height_(height) {
    if (width < 0 || height < 0)
        throw std::invalid_argument("a frame cannot have a negative size");
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (int i = 0; i < 4; ++i) {
        inputPlanes_[i].assign(pixels, 0);
        outputPlanes_[i].assign(pixels, 0);
    }
    depth_.assign(pixels, 0.0f);
    written_.assign(pixels, 0);
    // The extra element keeps the scratch rows non-empty, and their data() usable, even for a
    // frame of width 0.
    scratchBytes_.assign(static_cast<size_t>(width) + 1, 0);
    scratchFloats_.assign(static_cast<size_t>(width) + 1, 0.0f);
}

void FrameBuffers::resetCounters() {
    counters_ = Counters{};
    // Without this, other threads would go on reading the previous pass's total until the next
    // publish.
    publishFetches();
}

int FrameBuffers::planeIndex(int32_t bufferCode) const {
    return bufferCode >= BUF_RED && bufferCode <= BUF_ALPHA ? bufferCode - BUF_RED : -1;
}

std::vector<uint8_t> &FrameBuffers::input(int32_t bufferCode) {
    const int plane = planeIndex(bufferCode);
    if (plane < 0)
        throw std::invalid_argument("not a byte buffer code");
    return inputPlanes_[plane];
}

const std::vector<uint8_t> &FrameBuffers::input(int32_t bufferCode) const {
    // The non-const overload only selects a plane and changes nothing, so it can serve both; the
    // result goes out as const again.
    return const_cast<FrameBuffers *>(this)->input(bufferCode);
}

const std::vector<uint8_t> &FrameBuffers::output(int32_t bufferCode) const {
    const int plane = planeIndex(bufferCode);
    if (plane < 0)
        throw std::invalid_argument("not a byte buffer code");
    return outputPlanes_[plane];
}

void FrameBuffers::setPixel(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                            float depthValue) {
    // The coordinates are not checked, unlike in putRGB, so the caller must keep x and y inside
    // the frame.
    const size_t at = static_cast<size_t>(y) * width_ + x;
    inputPlanes_[0][at] = r;
    inputPlanes_[1][at] = g;
    inputPlanes_[2][at] = b;
    inputPlanes_[3][at] = a;
    depth_[at] = depthValue;
}

std::vector<uint8_t> FrameBuffers::outputRGBA() const {
    std::vector<uint8_t> rgba(outputPlanes_[0].size() * 4);
    // Pixel i takes bytes i * 4 to i * 4 + 3, so the blue of pixel 2 lands at byte 10.
    for (size_t i = 0; i < outputPlanes_[0].size(); ++i)
        for (int c = 0; c < 4; ++c)
            rgba[i * 4 + c] = outputPlanes_[c][i];
    return rgba;
}

void FrameBuffers::clearOutput() {
    for (auto &plane : outputPlanes_)
        std::fill(plane.begin(), plane.end(), 0);
    std::fill(written_.begin(), written_.end(), 0);
}

FrameBufferAccess FrameBuffers::access(double startTime, double endTime,
                                       ProgressMonitor *monitor) const {
    FrameBufferAccess record{};
    record.width = width_;
    record.height = height_;
    record.startTime = startTime;
    record.endTime = endTime;
    record.byteLine = FrameCallbacks::byteLine;
    record.floatLine = FrameCallbacks::floatLine;
    record.putRGB = FrameCallbacks::putRGB;
    record.putAlpha = FrameCallbacks::putAlpha;
    record.monitor = monitor;
    return record;
}

// Remembering the earlier frame lets scopes nest: when the inner one ends, the outer frame is
// current again.
ScopedCurrentFrame::ScopedCurrentFrame(FrameBuffers &frame) : previous_(currentFrame) {
    currentFrame = &frame;
}

ScopedCurrentFrame::~ScopedCurrentFrame() {
    currentFrame = previous_;
}

} // namespace harness
