#include "depth_pass.h"

#include "blur_radius.h"
#include "focus_objects.h"
#include "host/scene_services.h"

#include <algorithm>
#include <cstdint>

namespace {

// 1 when the scene renders in fields. A host without the scene service, or a
// handler activated without a lookup, renders frames.
int32_t fieldRendering(HostGlobalLookup lookup) {
    if (lookup == nullptr)
        return 0;
    const auto *scene = static_cast<const SceneInfoService *>(lookup(SERVICE_SCENE_INFO, 0));
    if (scene == nullptr)
        return 0;
    return (scene->renderOptions & RENDER_FIELDS) != 0 ? 1 : 0;
}

} // namespace

uint8_t sampleChannel(const FrameBufferAccess &frame, int32_t bufferCode, int32_t x, int32_t y) {
    return frame.byteLine(bufferCode, y)[x];
}

namespace {

// The samples of one box: rows firstRow, firstRow + rowStep ... lastRow and
// columns firstColumn ... lastColumn, all inside the frame.
struct Box {
    int32_t firstRow;
    int32_t lastRow;
    int32_t rowStep;
    int32_t firstColumn;
    int32_t lastColumn;
    uint64_t count;
};

// The box of `radius` around (x, y), clipped to the frame; with fields only
// the rows of y's parity. A radius of 0 or less, whose window is empty, gives
// the pixel alone: its own sample.
Box boxAround(int32_t x, int32_t y, int32_t fields, int32_t radius, int32_t width, int32_t height) {
    if (radius <= 0)
        return {y, y, 1, x, x, 1};
    // Each reach is clipped to the frame first, so nothing below can overflow,
    // however large the radius.
    const int32_t step = fields != 0 ? 2 : 1;
    const int32_t belowRows = height - 1 - y;
    const int32_t above = std::min(radius, fields != 0 ? y / 2 : y);
    const int32_t below = std::min(radius, fields != 0 ? belowRows / 2 : belowRows);
    const int32_t left = std::min(radius, x);
    const int32_t right = std::min(radius, width - 1 - x);
    if (above + below < 0 || left + right < 0) // empty: only for a pixel outside the frame
        return {y, y, 1, x, x, 1};
    return {y - above * step,
            y + below * step,
            step,
            x - left,
            x + right,
            static_cast<uint64_t>(above + below + 1) * static_cast<uint64_t>(left + right + 1)};
}

// The sum of the box's samples, each fetched by its own call, row by row from
// the top and left to right.
template <typename Sum>
Sum sumOfBox(const FrameBufferAccess &frame, int32_t bufferCode, const Box box) {
    // The bounds are copied so that the host's calls cannot be taken to change them.
    const int32_t lastRow = box.lastRow;
    const int32_t rowStep = box.rowStep;
    const intptr_t firstColumn = box.firstColumn;
    const intptr_t lastColumn = box.lastColumn;
    Sum sum = 0;
    for (int32_t row = box.firstRow;; row += rowStep) {
        // A pointer-wide column lets the compiler use one counter to loop and to index.
        for (intptr_t column = firstColumn; column <= lastColumn; ++column)
            sum += sampleChannel(frame, bufferCode, static_cast<int32_t>(column), row);
        if (row == lastRow)
            break;
    }
    return sum;
}

// The most samples whose sum of bytes is exact in 32 bits. A box of at most
// this many, any box that fits a frame of 4096 x 4096, sums in one register of
// a 32-bit processor; a larger box in 64 bits.
constexpr uint64_t SAMPLES_SUMMED_IN_32_BITS = 0x01010101u;
static_assert(SAMPLES_SUMMED_IN_32_BITS * 255u == 0xFFFFFFFFu, "the largest 32-bit sum");

// The floor of the mean of the box's samples. Sums of bytes are exact in
// integers, as in the double the mean is defined by.
uint8_t boxMean(const FrameBufferAccess &frame, int32_t bufferCode, const Box box) {
    if (box.count <= SAMPLES_SUMMED_IN_32_BITS)
        return static_cast<uint8_t>(sumOfBox<uint32_t>(frame, bufferCode, box) /
                                    static_cast<uint32_t>(box.count));
    return static_cast<uint8_t>(sumOfBox<uint64_t>(frame, bufferCode, box) / box.count);
}

} // namespace

uint8_t boxAverage(const FrameBufferAccess &frame, int32_t bufferCode, int32_t x, int32_t y,
                   int32_t fields, int32_t radius, int32_t width, int32_t height) {
    return boxMean(frame, bufferCode, boxAround(x, y, fields, radius, width, height));
}

void processFrame(DepthBlurInstance &instance, const FrameBufferAccess &frame,
                  HostGlobalLookup lookup) {
    const int32_t fields = fieldRendering(lookup);
    const FocusDepths depths = computeFocusDepths(instance, frame, lookup);
    const FocusRule rule{depths.nearDepth, depths.farDepth, instance.focusArea,
                         instance.blurAmount};

    const int32_t width = frame.width;
    const int32_t height = frame.height;
    ProgressMonitor *const monitor = frame.monitor;
    if (monitor != nullptr)
        monitor->init(monitor->data, height / ROWS_PER_STEP);

    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *const red = frame.byteLine(BUF_RED, y);
        const uint8_t *const green = frame.byteLine(BUF_GREEN, y);
        const uint8_t *const blue = frame.byteLine(BUF_BLUE, y);
        const uint8_t *const alpha = frame.byteLine(BUF_ALPHA, y);
        const float *const depth = frame.floatLine(BUF_DEPTH, y);

        for (int32_t x = 0; x < width; ++x) {
            const double d = depth[x];
            uint8_t color[3];
            if (isInFocus(rule, d)) {
                color[0] = red[x];
                color[1] = green[x];
                color[2] = blue[x];
            } else {
                const int32_t radius = blurRadius(rule, d);
                color[0] = boxAverage(frame, BUF_RED, x, y, fields, radius, width, height);
                color[1] = boxAverage(frame, BUF_GREEN, x, y, fields, radius, width, height);
                color[2] = boxAverage(frame, BUF_BLUE, x, y, fields, radius, width, height);
            }
            frame.putRGB(x, y, color);
            frame.putAlpha(x, y, alpha[x]);
        }

        if (y % ROWS_PER_STEP == 0 && monitor != nullptr && monitor->step(monitor->data, 1) != 0)
            return;
    }
    if (monitor != nullptr)
        monitor->done(monitor->data);
}
