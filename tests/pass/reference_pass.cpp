/*
 * Computes the output planes and the exact sequence of frame calls that a pass should give. Each
 * pixel's depth is tested against the sharp range; outside it, the distance to the range becomes a
 * radius, and the box of that radius is averaged for each color. The box appends its fetches to
 * the same trace as the row fetches and the puts, so the order of the statements is part of the
 * expected result.
 */
#include "reference_pass.h"

#include <cstdlib>

namespace pass_tests {

namespace {

using Call = harness::FrameBuffers::Call;
using Kind = harness::FrameBuffers::CallKind;

// With nearDepth 0, focusArea 4 and blurAmount 3, a depth of -2 gives t = 0.5 and a radius of 1,
// as 1.5 is truncated.
int32_t radiusFor(double d, const ReferenceSettings &s) {
    double t;
    if (!(d >= s.nearDepth))
        t = (s.nearDepth - d) / s.focusArea;
    else
        t = (d - s.farDepth) / s.focusArea;
    // The negated tests send NaN to 0, along with the negative quotients of a negative focusArea.
    // An infinite quotient from dividing by +0 becomes 1, the full blurAmount.
    if (!(t >= 0.0))
        t = 0.0;
    else if (!(t < 1.0))
        t = 1.0;
    return static_cast<int32_t>(s.blurAmount * t);
}

uint8_t box(const harness::FrameBuffers &frame, int32_t code, int32_t x, int32_t y, bool fields,
            int32_t r, std::vector<Call> &trace) {
    const std::vector<uint8_t> &plane = frame.input(code);
    const int64_t w = frame.width();
    const int64_t h = frame.height();
    const int64_t step = fields ? 2 : 1;
    if (r == 0) {
        trace.push_back({Kind::ByteLine, code, y});
        return plane[y * w + x];
    }
    uint64_t sum = 0;
    uint64_t count = 0;
    for (int64_t row = 0; row < h; ++row) {
        const int64_t dy = row - y;
        // With fields on, only rows of the same parity count: radius 1 at row 4 takes rows 2, 4
        // and 6. The 64-bit product holds even for the largest radius.
        if (dy % step != 0 || std::llabs(dy) > int64_t{r} * step)
            continue;
        for (int64_t column = 0; column < w; ++column) {
            if (std::llabs(column - x) > r)
                continue;
            // One call is recorded for each sample, not for each row.
            trace.push_back({Kind::ByteLine, code, static_cast<int32_t>(row)});
            sum += plane[row * w + column];
            ++count;
        }
    }
    // A negative radius matches no pixel, so the pixel itself is fetched and no division by zero
    // occurs.
    if (count == 0) {
        trace.push_back({Kind::ByteLine, code, y});
        return plane[y * w + x];
    }
    return static_cast<uint8_t>(sum / count);
}

} // namespace

ReferenceResult referencePass(const harness::FrameBuffers &frame, const ReferenceSettings &s) {
    const int32_t w = frame.width();
    const int32_t h = frame.height();
    ReferenceResult result;
    for (auto &plane : result.output)
        plane.assign(static_cast<size_t>(w) * h, 0);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t code : {BUF_RED, BUF_GREEN, BUF_BLUE, BUF_ALPHA})
            result.trace.push_back({Kind::ByteLine, code, y});
        result.trace.push_back({Kind::FloatLine, BUF_DEPTH, y});
        for (int32_t x = 0; x < w; ++x) {
            const size_t at = static_cast<size_t>(y) * w + x;
            const double d = frame.depth()[at];
            // A NaN depth is not sharp; its radius is 0, so the color is unchanged but each plane
            // costs one more fetch than for a sharp pixel.
            const bool sharp = d >= s.nearDepth && !(d > s.farDepth);
            const int32_t r = sharp ? 0 : radiusFor(d, s);
            int c = 0;
            for (int32_t code : {BUF_RED, BUF_GREEN, BUF_BLUE}) {
                result.output[c][at] = sharp ? frame.input(code)[at]
                                             : box(frame, code, x, y, s.fields, r, result.trace);
                ++c;
            }
            result.output[3][at] = frame.input(BUF_ALPHA)[at];
            result.trace.push_back({Kind::PutRGB, x, y});
            result.trace.push_back({Kind::PutAlpha, x, y});
        }
    }
    return result;
}

} // namespace pass_tests
