/*
 * Generates reproducible random frames and prepares a host to render them. One generator supplies
 * every choice, so adding or removing a draw changes the cases after it and with them the digest.
 * The expected focus depths are computed here from the same camera and object positions that are
 * later placed in the scene, so both sides must change together. After a run, the output planes
 * and the call count are folded into the digest.
 */
#include "whole_frame_cases.h"

#include <cmath>
#include <limits>

namespace pass_tests {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t INT_MAX32 = std::numeric_limits<int32_t>::max();
constexpr int32_t INT_MIN32 = std::numeric_limits<int32_t>::min();

// Mostly ramps that blur, and every value that does not.
const double FOCUS_AREAS[] = {0.0, 0.0,  0.1,  0.3,  0.5,    1.0, 2.5,  3.0, 4.0,
                              7.5, 10.0, -0.0, -2.0, 1e-300, INF, -INF, NaN};
// The repeated 2 and 3 are drawn more often. Frames are at most 14 by 23 pixels, so 1000 and the
// largest value cover the whole frame, while the negative ones produce no box.
const int32_t BLUR_AMOUNTS[] = {0, 1, 2, 2, 3, 3, 4, 5, 6, 9, -1, -5, 1000, INT_MAX32, INT_MIN32};
// NaN is never within the sharp range, whereas -0.0 compares equal to 0 and so is sharp when the
// near edge is 0.
const float SPECIAL_DEPTHS[] = {std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                -0.0f,
                                0.0f,
                                std::numeric_limits<float>::max(),
                                -std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::denorm_min()};

// One choice in eight has no focus object, and one in eight names an object that is absent
// although a real one is still put in the scene. Returning early also skips the position draws.
FocusChoice chooseFocus(Random &random, const char *sceneName, const char *instanceName) {
    FocusChoice choice;
    const uint32_t kind = random.below(8);
    if (kind == 0)
        return choice;
    choice.instanceName = kind == 1 ? "Ghost" : instanceName;
    choice.sceneName = sceneName;
    choice.zStart = random.between(-20.0, 40.0);
    // About half of the objects stand still; the second position is drawn only for those that
    // move.
    choice.zEnd = random.below(2) == 0 ? choice.zStart : random.between(-20.0, 40.0);
    return choice;
}

// The depth is the mean of the z distances to the camera at the frame's start and end. A camera
// going from 0 to 2 and an object going from 10 to 4 give (10 + 2) / 2 = 6. Without a matching
// object the fallback is used.
double depthOf(const FocusChoice &focus, double cameraStart, double cameraEnd, double fallback) {
    if (focus.instanceName.empty() || focus.instanceName == "Ghost")
        return fallback;
    return (std::fabs(focus.zStart - cameraStart) + std::fabs(focus.zEnd - cameraEnd)) * 0.5;
}

// Depths near the radius boundaries edge + k * focusArea / blurAmount, one
// float step either side.
float boundaryDepth(Random &random, double edge, double direction, double focusArea,
                    int32_t blurAmount) {
    // Amounts outside 1 to 49 use 4 steps, which also keeps the divisor below from being zero or
    // negative.
    const int32_t steps = blurAmount > 0 && blurAmount < 50 ? blurAmount : 4;
    // With edge 0, direction -1, focusArea 3 and 3 steps, a draw of 2 gives -2, just where the
    // radius grows from 1 to 2.
    const double value =
        edge + direction * random.below(static_cast<uint32_t>(steps) + 1) * focusArea / steps;
    // Written as a negation so that NaN, from an infinite focusArea times 0 for instance, takes
    // this exit together with infinities and huge values.
    if (!(std::fabs(value) < 1e30))
        return 1.0f;
    const float f = static_cast<float>(value);
    switch (random.below(3)) {
    case 0:
        return std::nextafter(f, -std::numeric_limits<float>::infinity());
    case 1:
        return std::nextafter(f, std::numeric_limits<float>::infinity());
    default:
        return f;
    }
}

// Five draws in eight aim at edges, radius boundaries or special values; the other three are
// spread evenly over the range.
float randomDepth(Random &random, const ReferenceSettings &s) {
    switch (random.below(8)) {
    case 0:
        return static_cast<float>(s.nearDepth);
    case 1:
        // Without a far object farDepth is the largest double, which a float cannot hold, so it is
        // capped before the conversion.
        return static_cast<float>(s.farDepth < 1e30 ? s.farDepth : 1e30);
    case 2:
        return boundaryDepth(random, s.nearDepth, -1.0, s.focusArea, s.blurAmount);
    case 3:
        // The boundary search needs a moderate edge, so 50 stands in for an unlimited far depth.
        return boundaryDepth(random, s.farDepth < 1e30 ? s.farDepth : 50.0, 1.0, s.focusArea,
                             s.blurAmount);
    case 4:
        return random.pick(SPECIAL_DEPTHS);
    default:
        return static_cast<float>(random.between(-15.0, 60.0));
    }
}

} // namespace

WholeFrameCases::WholeFrameCases() : random_(0x4C656E736D697374ull) {}

WholeFrameCase WholeFrameCases::next() {
    Random &random = random_;
    const int32_t width = 1 + static_cast<int32_t>(random.below(14));
    const int32_t height = 1 + static_cast<int32_t>(random.below(23));
    const double focusArea = random.pick(FOCUS_AREAS);
    const int32_t blurAmount = random.pick(BLUR_AMOUNTS);
    const double cameraStart = random.between(-10.0, 10.0);
    const double cameraEnd = random.below(2) == 0 ? cameraStart : random.between(-10.0, 10.0);
    // The scene name and the instance name differ only in letter case, yet the expected depth
    // counts the object as found, so the lookup has to ignore case.
    FocusChoice nearFocus = chooseFocus(random, "NEAR object", "near OBJECT");
    FocusChoice farFocus = chooseFocus(random, "Far object", "far object");

    // These depths must be known before the pixels are filled, because randomDepth aims at them.
    const ReferenceSettings settings{
        false, depthOf(nearFocus, cameraStart, cameraEnd, 0.0),
        depthOf(farFocus, cameraStart, cameraEnd, std::numeric_limits<double>::max()), focusArea,
        blurAmount};

    auto frame = std::make_unique<harness::FrameBuffers>(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            frame->setPixel(x, y, static_cast<uint8_t>(random.next()),
                            static_cast<uint8_t>(random.next()),
                            static_cast<uint8_t>(random.next()),
                            static_cast<uint8_t>(random.next()), randomDepth(random, settings));
    return {index_++, cameraStart,     cameraEnd, std::move(nearFocus), std::move(farFocus),
            settings, std::move(frame)};
}

// Expects a fresh host, since the camera and objects are added to whatever its scene already
// holds.
void setUpRun(PassHost &pass, const WholeFrameCase &frameCase, bool fields) {
    // Each key is a time followed by a position. The keys at times 0 and 1 hold the start and end
    // z that depthOf used, so the run has to cover that interval.
    pass.scene.addCamera(
        "Camera", {{0.0, 1.0, 2.0, frameCase.cameraStart}, {1.0, 3.0, 4.0, frameCase.cameraEnd}});
    pass.scene.addObject("Filler", 0.0, 0.0, 5.0);
    for (const FocusChoice *focus : {&frameCase.nearFocus, &frameCase.farFocus})
        if (!focus->sceneName.empty())
            pass.scene.addObject(focus->sceneName,
                                 {{0.0, 7.0, -1.0, focus->zStart}, {1.0, -3.0, 2.0, focus->zEnd}});
    // The argument decides, not the case's own settings, where fields stays off.
    pass.scene.setFieldRendering(fields);
    pass.setNames(frameCase.nearFocus.instanceName, frameCase.farFocus.instanceName);
    pass.setBlur(frameCase.settings.focusArea, frameCase.settings.blurAmount);
}

// Needs tracing on and a trace cleared before the run, as the number of calls goes into the
// digest.
void addRun(Digest &digest, const harness::FrameBuffers &frame) {
    for (int c = 0; c < 4; ++c)
        digest.add(frame.output(BUF_RED + c));
    // The fixed 64-bit width makes the digest independent of the size of size_t.
    digest.add(static_cast<uint64_t>(frame.trace().size()));
}

// The numbers carry six decimals, so a focusArea of 1e-300 reads as 0.000000.
std::string describe(const WholeFrameCase &frameCase, bool fields) {
    return "frame " + std::to_string(frameCase.index) + (fields ? ", fields" : ", frames") + ", " +
           std::to_string(frameCase.frame->width()) + "x" +
           std::to_string(frameCase.frame->height()) + ", focusArea " +
           std::to_string(frameCase.settings.focusArea) + ", blurAmount " +
           std::to_string(frameCase.settings.blurAmount);
}

} // namespace pass_tests
