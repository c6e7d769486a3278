// The whole frames of the shared digest: 200 frames from a fixed seed, each
// with its own size, focus objects, camera path and settings, run with fields
// off and on. The digest of every output byte is the same on every platform.
#ifndef LENSMIST_TESTS_PASS_WHOLE_FRAME_CASES_H
#define LENSMIST_TESTS_PASS_WHOLE_FRAME_CASES_H

#include "deterministic.h"
#include "pass_host.h"
#include "reference_pass.h"

#include "harness/frame_buffers.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pass_tests {

// A focus object: none (empty name), a name no object has, or an object that
// may move between the frame's start and end.
struct FocusChoice {
    std::string instanceName;
    std::string sceneName;
    double zStart = 0.0;
    double zEnd = 0.0;
};

struct WholeFrameCase {
    int index;
    double cameraStart;
    double cameraEnd;
    FocusChoice nearFocus;
    FocusChoice farFocus;
    ReferenceSettings settings;                   // fields off; the runs set it
    std::unique_ptr<harness::FrameBuffers> frame; // held: a frame does not move
};

constexpr int WHOLE_FRAME_COUNT = 200;

// Every output byte of every frame, in order, and each frame's number of host calls.
constexpr uint64_t WHOLE_FRAME_DIGEST = 0x0A549413B72224A4ull;

// The cases in order, from the fixed seed.
class WholeFrameCases {
public:
    WholeFrameCases();
    WholeFrameCase next();

private:
    Random random_;
    int index_ = 0;
};

// The camera, the objects, the names, the fields and the settings of one run.
void setUpRun(PassHost &pass, const WholeFrameCase &frameCase, bool fields);

// Adds a run's output planes and its number of frame calls to the digest.
void addRun(Digest &digest, const harness::FrameBuffers &frame);

// "frame 12, fields, 5x7, focusArea 0.300000, blurAmount 3"
std::string describe(const WholeFrameCase &frameCase, bool fields);

} // namespace pass_tests

#endif
