// The pass under every floating-point state a host may leave: the same bytes
// as the reference computes, and the host's state given back unchanged with no
// exception left pending.
#include "whole_frame_cases.h"

#include "harness/progress_monitor.h"
#include "support/caller_float_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using namespace pass_tests;
using testing_support::CallerFloatState;
using testing_support::callWithFloatState;
using testing_support::hostileFloatStates;
using testing_support::StateAfterCall;

namespace {

constexpr double NONE = std::numeric_limits<double>::quiet_NaN(); // no such focus object
constexpr float INF_F = std::numeric_limits<float>::infinity();
constexpr float LARGEST_F = std::numeric_limits<float>::max();
constexpr float TINIEST_F = std::numeric_limits<float>::denorm_min();

// Empty when the caller's state holds nothing wrong; else what is wrong.
std::string faultIn(const CallerFloatState &state, const StateAfterCall &after) {
    char text[128];
    // The checks run in turn and the first fault returns, so a changed control word hides any flag
    // or stack fault of the same call.
    if (after.control != state.control) {
        std::snprintf(text, sizeof text, "control 0x%04X came back as 0x%04X",
                      static_cast<unsigned>(state.control), static_cast<unsigned>(after.control));
        return text;
    }
    if (after.flags != 0) {
        std::snprintf(text, sizeof text, "exception flags 0x%02X left set",
                      static_cast<unsigned>(after.flags));
        return text;
    }
    if (!after.stackEmpty)
        return "the x87 register stack left in use";
    return "";
}

// GTEST_SKIP returns from the function it stands in, so this is a macro for the test body itself;
// inside a helper function it would end only the helper.
#define SKIP_WITHOUT_HOSTILE_STATES()                                                              \
    if (hostileFloatStates().empty())                                                              \
    GTEST_SKIP() << "no floating-point unit of this build to set"

// One frame of the edge table: a row of depths, repeated on three rows.
struct EdgeCase {
    std::string name;
    double nearZ; // NONE: no near focus object
    double farZ;  // NONE: no far focus object
    double focusArea;
    int32_t blurAmount;
    std::vector<float> depths;
};

// Depths k focus-area steps of 1 outside [nearZ, farZ], k = 0 ... n + 1: with
// focusArea = blurAmount = n, blurAmount * t is k exactly in real arithmetic,
// and on an integer boundary for every k.
EdgeCase onIntegerBoundaries(int32_t n) {
    EdgeCase c{"radii on integer boundaries, area and blur " + std::to_string(n),
               2.0,
               4.0,
               static_cast<double>(n),
               n,
               {}};
    // For n = 3 this gives 2, 4, 1, 5, 0, 6, -1, 7, -2, 8: k = 0 lies on the two focus depths, k =
    // 3 at the end of the ramp and k = 4 past it.
    for (int32_t k = 0; k <= n + 1; ++k) {
        c.depths.push_back(2.0f - static_cast<float>(k));
        c.depths.push_back(4.0f + static_cast<float>(k));
    }
    return c;
}

// Made for a focus from 1 to 2: 0.5 in front, 1.0 and 2.0 on its ends, 1.5 inside, 2.5 behind,
// then the depths that are not finite.
const std::vector<float> AROUND_THE_FOCUS = {
    0.5f, 1.0f, 1.5f, 2.0f, 2.5f, INF_F, -INF_F, std::numeric_limits<float>::quiet_NaN()};

std::vector<EdgeCase> edgeCases() {
    std::vector<EdgeCase> cases;
    // Quotients such as 1/3, 1/7 or 1/10 have no exact double, so rounding decides whether
    // blurAmount * t reaches k or stays just under it.
    for (int32_t n : {3, 6, 7, 10, 12})
        cases.push_back(onIntegerBoundaries(n));
    // blurAmount * t lies just below an integer in exact arithmetic and
    // rounds up to it in double.
    cases.push_back({"double rounding to 6", NONE, NONE, 0x1.000000aaaaaabp-1, 10, {-0.3f, 0.3f}});
    // -0.3f lies 0.3 in front of the default near depth 0; 0.3 / 0.3333333466 is about 0.9, and
    // ten times that lands at 9.
    cases.push_back({"double rounding to 9", NONE, NONE, 0x1.55555638e38e4p-2, 10, {-0.3f}});
    cases.push_back({"double rounding to 1", NONE, NONE, 0x1.ccccce0000001p-1, 3, {-0.3f}});
    cases.push_back(
        {"denormal, NaN and infinite depths",
         1.0,
         2.0,
         1.5,
         2,
         {TINIEST_F, -TINIEST_F, std::numeric_limits<float>::min(),
          std::numeric_limits<float>::signaling_NaN(), std::numeric_limits<float>::quiet_NaN(),
          -std::numeric_limits<float>::quiet_NaN(), INF_F, -INF_F, LARGEST_F, -LARGEST_F, 0.0f,
          -0.0f, 1.5f}});
    cases.push_back({"focus area 0", 1.0, 2.0, 0.0, 3, AROUND_THE_FOCUS});
    // The sign of the zero counts: a positive distance divided by 0.0 is +infinity, by -0.0 it is
    // -infinity, so the two rows call for different radii at the same depths.
    cases.push_back({"focus area -0", 1.0, 2.0, -0.0, 3, AROUND_THE_FOCUS});
    cases.push_back({"denormal focus area", 1.0, 2.0, std::numeric_limits<double>::denorm_min(), 4,
                     AROUND_THE_FOCUS});
    // The float steps outside the focus give large finite quotients, about 6e-8 / 1e-310 = 6e302,
    // while 0 and 3 lie a full 1 outside and 1 / 1e-310 overflows a double to infinity.
    cases.push_back({"focus area 1e-310",
                     1.0,
                     2.0,
                     1e-310,
                     4,
                     {std::nextafter(1.0f, 0.0f), std::nextafter(2.0f, 3.0f), 0.0f, 3.0f}});
    // The smallest normal double as area: 6e-8 / 2.2e-308 is about 2.7e300, so here no quotient
    // overflows.
    cases.push_back({"focus area just above 0 with depths a float step outside",
                     1.0,
                     2.0,
                     std::numeric_limits<double>::min(),
                     5,
                     {std::nextafter(1.0f, 0.0f), std::nextafter(2.0f, 3.0f)}});
    // 1.5e308 itself fits a double, but focusDepth doubles it before halving, so the far depth
    // becomes infinite and even an infinite pixel depth is in focus.
    cases.push_back(
        {"far depth beyond the largest double", NONE, 1.5e308, 1.0, 2, {LARGEST_F, INF_F, -1.0f}});
    return cases;
}

// The focus depth of an object at a fixed z, with the camera at the origin.
double focusDepth(double z, double fallback) {
    // A still object has the same depth at the start and end of the frame, and their mean is
    // written out as sum and half so that it overflows where the mean does: 4 stays 4, 1.5e308
    // becomes infinity. NaN, the mark for no object, takes the fallback.
    return std::isnan(z) ? fallback : (std::fabs(z) + std::fabs(z)) * 0.5;
}

} // namespace

TEST(CallerFloatState, WholeFramesGiveTheSharedDigest) {
    SKIP_WITHOUT_HOSTILE_STATES();
    for (const CallerFloatState &state : hostileFloatStates()) {
        SCOPED_TRACE(testing_support::describe(state));
        // The cases and the digest start afresh for each state, because each state alone has to
        // reach the one expected digest.
        WholeFrameCases cases;
        Digest digest;
        std::string firstFault;
        for (int frameCase = 0; frameCase < WHOLE_FRAME_COUNT; ++frameCase) {
            WholeFrameCase wholeFrame = cases.next();
            for (bool fields : {false, true}) {
                PassHost pass;
                setUpRun(pass, wholeFrame, fields);
                harness::FrameBuffers &frame = *wholeFrame.frame;
                // Both values of fields run on the same frame, so the output and calls of the
                // first run are cleared before the second.
                frame.clearOutput();
                frame.clearTrace();
                frame.setTracing(true);
                harness::ProgressRecorder progress;
                // Only the run goes inside the call; set-up, clearing and digesting stay outside
                // and keep the test's own floating-point state.
                const StateAfterCall after = callWithFloatState(
                    state, [&] { pass.run(frame, progress.monitor(), 0.0, 1.0); });
                const std::string fault = faultIn(state, after);
                // Only the first fault is kept, so a state that fails on many frames gives one
                // message naming the earliest.
                if (!fault.empty() && firstFault.empty())
                    firstFault = describe(wholeFrame, fields) + ": " + fault;
                addRun(digest, frame);
            }
        }
        EXPECT_EQ(firstFault, "");
        EXPECT_EQ(digest.value(), WHOLE_FRAME_DIGEST);
    }
}

TEST(CallerFloatState, EdgeFramesMatchTheReference) {
    SKIP_WITHOUT_HOSTILE_STATES();
    for (const EdgeCase &c : edgeCases()) {
        SCOPED_TRACE(c.name);
        const auto width = static_cast<int32_t>(c.depths.size());
        constexpr int32_t HEIGHT = 3;
        harness::FrameBuffers frame(width, HEIGHT);
        // The seed depends only on the number of depths, so the colours repeat from run to run.
        // They need match no stored constant, as the expected output is computed from this same
        // frame.
        Random random(0x45646765ull + c.depths.size());
        for (int32_t y = 0; y < HEIGHT; ++y)
            for (int32_t x = 0; x < width; ++x)
                frame.setPixel(x, y, static_cast<uint8_t>(random.next()),
                               static_cast<uint8_t>(random.next()),
                               static_cast<uint8_t>(random.next()), 200, c.depths[x]);
        const ReferenceSettings settings{false, focusDepth(c.nearZ, 0.0),
                                         focusDepth(c.farZ, std::numeric_limits<double>::max()),
                                         c.focusArea, c.blurAmount};
        // Computed once per case in the test's own floating-point state, then compared with the
        // pass under each hostile state.
        const ReferenceResult expected = referencePass(frame, settings);

        for (const CallerFloatState &state : hostileFloatStates()) {
            SCOPED_TRACE(testing_support::describe(state));
            PassHost pass;
            pass.scene.addCamera("Camera", 0.0, 0.0, 0.0);
            if (!std::isnan(c.nearZ))
                pass.scene.addObject("Near", 0.0, 0.0, c.nearZ);
            if (!std::isnan(c.farZ))
                pass.scene.addObject("Far", 0.0, 0.0, c.farZ);
            pass.setNames(std::isnan(c.nearZ) ? "" : "Near", std::isnan(c.farZ) ? "" : "Far");
            pass.setBlur(c.focusArea, c.blurAmount);
            // The frame is shared by all states, so without clearing, bytes or calls left by the
            // previous state's run could be taken for this one's.
            frame.clearOutput();
            frame.clearTrace();
            frame.setTracing(true);
            const StateAfterCall after = callWithFloatState(state, [&] { pass.run(frame); });
            EXPECT_EQ(faultIn(state, after), "");
            for (int channel = 0; channel < 4; ++channel)
                EXPECT_EQ(frame.output(BUF_RED + channel), expected.output[channel])
                    << "plane " << channel;
            const Trace &trace = frame.trace();
            // This must be an ASSERT: the loop below indexes the expected trace by the length of
            // the actual one.
            ASSERT_EQ(trace.size(), expected.trace.size());
            for (size_t i = 0; i < trace.size(); ++i)
                ASSERT_TRUE(trace[i].kind == expected.trace[i].kind &&
                            trace[i].a == expected.trace[i].a && trace[i].b == expected.trace[i].b)
                    << "frame call " << i;
        }
    }
}
