// A plain, slow restatement of the pass for comparison: every pixel's box is
// found by testing each pixel of the frame against the window's definition.
#ifndef LENSMIST_TESTS_PASS_REFERENCE_PASS_H
#define LENSMIST_TESTS_PASS_REFERENCE_PASS_H

#include "harness/frame_buffers.h"

#include <cstdint>
#include <vector>

namespace pass_tests {

struct ReferenceSettings {
    bool fields;
    double nearDepth;
    double farDepth;
    double focusArea;
    int32_t blurAmount;
};

struct ReferenceResult {
    std::vector<uint8_t> output[4];                 // red, green, blue, alpha
    std::vector<harness::FrameBuffers::Call> trace; // the frame calls a host sees
};

ReferenceResult referencePass(const harness::FrameBuffers &frame,
                              const ReferenceSettings &settings);

} // namespace pass_tests

#endif
