/*
 * Walks the frame row by row and, for each pixel, sums a square window of red, green and blue
 * through one byteLine call per sample. Row pointers are fetched again for each sample on purpose,
 * since the number and order of host calls is what this loop reproduces; hoisting them would
 * change the measurement.
 */
#include "minimal_pass.h"

#include "host/scene_services.h"

#include <algorithm>

void minimalPass(const FrameBufferAccess &frame, HostGlobalLookup lookup, int32_t radius) {
    lookup(SERVICE_SCENE_INFO, 0); // the instance names no focus objects: no item lookups
    const int32_t width = frame.width;
    const int32_t height = frame.height;
    ProgressMonitor *const monitor = frame.monitor;
    if (monitor != nullptr)
        monitor->init(monitor->data, height / ROWS_PER_STEP);
    for (int32_t y = 0; y < height; ++y) {
        frame.byteLine(BUF_RED, y);
        frame.byteLine(BUF_GREEN, y);
        frame.byteLine(BUF_BLUE, y);
        const uint8_t *alpha = frame.byteLine(BUF_ALPHA, y);
        frame.floatLine(BUF_DEPTH, y);
        // Windows are clipped at the frame's edges: radius 3 gives 7x7 samples inside, but 4x4 in
        // a corner.
        const int32_t top = std::max(0, y - radius);
        const int32_t bottom = std::min(height - 1, y + radius);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t left = std::max(0, x - radius);
            const int32_t right = std::min(width - 1, x + radius);
            uint8_t sums[3];
            for (int channel = 0; channel < 3; ++channel) {
                const int32_t code = BUF_RED + channel;
                uint32_t sum = 0;
                for (int32_t row = top; row <= bottom; ++row)
                    for (intptr_t column = left; column <= right; ++column)
                        sum += frame.byteLine(code, row)[column];
                // Keeps the sum's low eight bits; storing it makes the output depend on the
                // samples read.
                sums[channel] = static_cast<uint8_t>(sum);
            }
            frame.putRGB(x, y, sums);
            frame.putAlpha(x, y, alpha[x]);
        }
        // Row 0 already reports a step. A nonzero answer ends the pass early, without done().
        if (y % ROWS_PER_STEP == 0 && monitor != nullptr && monitor->step(monitor->data, 1) != 0)
            return;
    }
    if (monitor != nullptr)
        monitor->done(monitor->data);
}
