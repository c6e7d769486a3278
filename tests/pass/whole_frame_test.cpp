// Whole frames from a fixed seed against the reference, with fields off and on.
// The digest of every output byte is shared by the native and the Windows run.
#include "deterministic.h"
#include "pass_host.h"
#include "reference_pass.h"

#include "harness/progress_monitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

using namespace pass_tests;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t INT_MAX32 = std::numeric_limits<int32_t>::max();
constexpr int32_t INT_MIN32 = std::numeric_limits<int32_t>::min();

// Mostly ramps that blur, and every value that does not.
const double FOCUS_AREAS[] = {0.0, 0.0,  0.1, 0.3, 0.5,  1.0,    2.5, 3.0, 4.0,
                              7.5, 10.0, -0.0, -2.0, 1e-300, INF, -INF, NaN};
const int32_t BLUR_AMOUNTS[] = {0, 1, 2, 2, 3, 3, 4, 5, 6, 9, -1, -5, 1000, INT_MAX32, INT_MIN32};
const float SPECIAL_DEPTHS[] = {std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                -0.0f,
                                0.0f,
                                std::numeric_limits<float>::max(),
                                -std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::denorm_min()};

// A focus object: none (empty name), a name no object has, or an object that
// may move between the frame's start and end.
struct FocusChoice {
    std::string instanceName;
    std::string sceneName;
    double zStart = 0.0;
    double zEnd = 0.0;
};

FocusChoice chooseFocus(Random &random, const char *sceneName, const char *instanceName) {
    FocusChoice choice;
    const uint32_t kind = random.below(8);
    if (kind == 0)
        return choice;
    choice.instanceName = kind == 1 ? "Ghost" : instanceName;
    choice.sceneName = sceneName;
    choice.zStart = random.between(-20.0, 40.0);
    choice.zEnd = random.below(2) == 0 ? choice.zStart : random.between(-20.0, 40.0);
    return choice;
}

double depthOf(const FocusChoice &focus, double cameraStart, double cameraEnd, double fallback) {
    if (focus.instanceName.empty() || focus.instanceName == "Ghost")
        return fallback;
    return (std::fabs(focus.zStart - cameraStart) + std::fabs(focus.zEnd - cameraEnd)) * 0.5;
}

// Depths near the radius boundaries edge + k * focusArea / blurAmount, one
// float step either side.
float boundaryDepth(Random &random, double edge, double direction, double focusArea,
                    int32_t blurAmount) {
    const int32_t steps = blurAmount > 0 && blurAmount < 50 ? blurAmount : 4;
    const double value =
        edge + direction * random.below(static_cast<uint32_t>(steps) + 1) * focusArea / steps;
    if (!(std::fabs(value) < 1e30))
        return 1.0f;
    const float f = static_cast<float>(value);
    switch (random.below(3)) {
    case 0: return std::nextafter(f, -std::numeric_limits<float>::infinity());
    case 1: return std::nextafter(f, std::numeric_limits<float>::infinity());
    default: return f;
    }
}

float randomDepth(Random &random, const ReferenceSettings &s) {
    switch (random.below(8)) {
    case 0: return static_cast<float>(s.nearDepth);
    case 1: return static_cast<float>(s.farDepth < 1e30 ? s.farDepth : 1e30);
    case 2: return boundaryDepth(random, s.nearDepth, -1.0, s.focusArea, s.blurAmount);
    case 3:
        return boundaryDepth(random, s.farDepth < 1e30 ? s.farDepth : 50.0, 1.0, s.focusArea,
                             s.blurAmount);
    case 4: return random.pick(SPECIAL_DEPTHS);
    default: return static_cast<float>(random.between(-15.0, 60.0));
    }
}

std::string firstDifference(const std::vector<uint8_t> &expected,
                            const std::vector<uint8_t> &actual, int32_t width) {
    if (expected.size() != actual.size())
        return "sizes differ";
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != actual[i]) {
            std::ostringstream text;
            text << "pixel (" << i % width << ", " << i / width << "): expected "
                 << int(expected[i]) << ", got " << int(actual[i]);
            return text.str();
        }
    return "";
}

std::string firstDifference(const Trace &expected, const Trace &actual) {
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i)
        if (expected[i].kind != actual[i].kind || expected[i].a != actual[i].a ||
            expected[i].b != actual[i].b) {
            std::ostringstream text;
            text << "call " << i << ": expected kind " << int(expected[i].kind) << " ("
                 << expected[i].a << ", " << expected[i].b << "), got kind "
                 << int(actual[i].kind) << " (" << actual[i].a << ", " << actual[i].b << ")";
            return text.str();
        }
    if (expected.size() != actual.size())
        return "expected " + std::to_string(expected.size()) + " calls, got " +
               std::to_string(actual.size());
    return "";
}

// Every output byte of every frame, in order; the same on every platform.
constexpr uint64_t EXPECTED_DIGEST = 0x0A549413B72224A4ull;

} // namespace

TEST(WholeFrames, MatchTheReferenceWithFieldsOffAndOn) {
    Random random(0x4C656E736D697374ull);
    Digest digest;
    for (int frameCase = 0; frameCase < 200; ++frameCase) {
        const int32_t width = 1 + static_cast<int32_t>(random.below(14));
        const int32_t height = 1 + static_cast<int32_t>(random.below(23));
        const double focusArea = random.pick(FOCUS_AREAS);
        const int32_t blurAmount = random.pick(BLUR_AMOUNTS);
        const double cameraStart = random.between(-10.0, 10.0);
        const double cameraEnd = random.below(2) == 0 ? cameraStart : random.between(-10.0, 10.0);
        const FocusChoice nearFocus = chooseFocus(random, "NEAR object", "near OBJECT");
        const FocusChoice farFocus = chooseFocus(random, "Far object", "far object");

        ReferenceSettings settings{false,
                                   depthOf(nearFocus, cameraStart, cameraEnd, 0.0),
                                   depthOf(farFocus, cameraStart, cameraEnd,
                                           std::numeric_limits<double>::max()),
                                   focusArea, blurAmount};

        harness::FrameBuffers frame(width, height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                frame.setPixel(x, y, static_cast<uint8_t>(random.next()),
                               static_cast<uint8_t>(random.next()),
                               static_cast<uint8_t>(random.next()),
                               static_cast<uint8_t>(random.next()), randomDepth(random, settings));

        for (bool fields : {false, true}) {
            SCOPED_TRACE("frame " + std::to_string(frameCase) + (fields ? ", fields" : ", frames") +
                         ", " + std::to_string(width) + "x" + std::to_string(height) +
                         ", focusArea " + std::to_string(focusArea) + ", blurAmount " +
                         std::to_string(blurAmount));
            PassHost pass;
            pass.scene.addCamera("Camera", {{0.0, 1.0, 2.0, cameraStart}, {1.0, 3.0, 4.0, cameraEnd}});
            pass.scene.addObject("Filler", 0.0, 0.0, 5.0);
            for (const FocusChoice *focus : {&nearFocus, &farFocus})
                if (!focus->sceneName.empty())
                    pass.scene.addObject(focus->sceneName,
                                         {{0.0, 7.0, -1.0, focus->zStart}, {1.0, -3.0, 2.0, focus->zEnd}});
            pass.scene.setFieldRendering(fields);
            pass.setNames(nearFocus.instanceName, farFocus.instanceName);
            pass.setBlur(focusArea, blurAmount);
            settings.fields = fields;

            harness::ProgressRecorder progress;
            std::vector<uint8_t> rendered[4];
            for (int c = 0; c < 4; ++c)
                rendered[c] = frame.input(BUF_RED + c);
            const std::vector<float> renderedDepth = frame.depth();
            frame.clearOutput();
            frame.clearTrace();
            frame.resetCounters();
            frame.setTracing(true);
            pass.run(frame, progress.monitor(), 0.0, 1.0);

            const ReferenceResult expected = referencePass(frame, settings);
            const char *planeNames[] = {"red", "green", "blue", "alpha"};
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(firstDifference(expected.output[c], frame.output(BUF_RED + c), width), "")
                    << planeNames[c];
            EXPECT_EQ(firstDifference(expected.trace, frame.trace()), "");
            EXPECT_EQ(frame.counters().badRequests, 0u);
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(frame.input(BUF_RED + c), rendered[c]) << "input plane " << c;
            EXPECT_EQ(std::memcmp(frame.depth().data(), renderedDepth.data(),
                                  renderedDepth.size() * sizeof(float)),
                      0);
            EXPECT_EQ(progress.announcedTotal, height / 10);
            EXPECT_EQ(progress.steps, (height + 9) / 10);
            EXPECT_EQ(progress.doneCalls, 1);

            for (int c = 0; c < 4; ++c)
                digest.add(frame.output(BUF_RED + c));
            digest.add(static_cast<uint64_t>(frame.trace().size()));
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(digest.value()));
    EXPECT_EQ(digest.value(), EXPECTED_DIGEST) << "digest " << text;
}
