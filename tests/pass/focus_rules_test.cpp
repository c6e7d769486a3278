// The per-pixel decision: in focus, or blurred with which radius.
#include "pass_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pass_tests;

namespace {

constexpr int SHARP = -1;
constexpr int32_t PROBE_REACH = 12;
constexpr float INF_F = std::numeric_limits<float>::infinity();
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NONE = std::numeric_limits<double>::quiet_NaN(); // no such focus object

// How the pass treats a depth, read from its host calls: SHARP when the pixel
// is copied (no sample fetched), else the radius of its box, seen from the
// middle of a row of 2 * PROBE_REACH + 1 pixels of that depth. A radius of 0
// or less fetches the pixel's own sample and reads as 0.
int treatmentOf(PassHost &pass, float depth) {
    harness::FrameBuffers frame(2 * PROBE_REACH + 1, 1);
    fillFrame(frame, 10, 20, 30, 40, depth);
    frame.setTracing(true);
    pass.run(frame);
    const auto pixels = samplesPerPixel(frame.trace());
    const PixelSamples *middle = samplesAt(pixels, PROBE_REACH, 0);
    if (middle == nullptr)
        return -100;
    const size_t perChannel = middle->rows.size() / 3;
    if (perChannel == 0)
        return SHARP;
    return static_cast<int>((perChannel - 1) / 2);
}

struct RuleCase {
    const char *name;
    double nearZ; // NONE: no near focus object
    double farZ;  // NONE: no far focus object
    double focusArea;
    int32_t blurAmount;
    float depth;
    int expected;
};

// Camera at z = 0, so an object's z is its depth.
const RuleCase RULE_CASES[] = {
    {"between N and F", 4, 8, 10, 3, 6.0f, SHARP},
    {"at N", 4, 8, 10, 3, 4.0f, SHARP},
    {"at F", 4, 8, 10, 3, 8.0f, SHARP},
    {"just in front of N", 4, 8, 10, 3, std::nextafter(4.0f, 0.0f), 0},
    {"just behind F", 4, 8, 10, 3, std::nextafter(8.0f, 9.0f), 0},
    {"behind by 10/3 less a little", 4, 8, 10, 3, 11.333333f, 0},
    {"behind by 10/3 and a little", 4, 8, 10, 3, 11.333334f, 1},
    {"behind by 20/3 less a little", 4, 8, 10, 3, 14.666666f, 1},
    {"behind by 20/3 and a little", 4, 8, 10, 3, 14.666667f, 2},
    {"behind by 10", 4, 8, 10, 3, 18.0f, 3},
    {"far behind", 4, 8, 10, 3, 108.0f, 3},
    {"in front by 4", 4, 8, 10, 3, 0.0f, 1},
    {"in front by 7", 4, 8, 10, 3, -3.0f, 2},
    {"in front by 10", 4, 8, 10, 3, -6.0f, 3},
    {"NaN", 4, 8, 10, 3, NAN_F, 0},
    {"+inf", 4, 8, 10, 3, INF_F, 3},
    {"-inf", 4, 8, 10, 3, -INF_F, 3},
    {"radius 12 at 0.99999 of the ramp", 4, 8, 10, 12, 17.9999f, 11},

    {"N > F: between them", 8, 4, 10, 3, 6.0f, 0},
    {"N > F: at F, in front of N", 8, 4, 10, 3, 4.0f, 1},
    {"N > F: at N, behind F", 8, 4, 10, 3, 8.0f, 1},
    {"N > F: in front of both", 8, 4, 10, 3, 2.0f, 1},
    {"N > F: behind both", 8, 4, 10, 3, 14.0f, 3},
    {"N > F: full ramp in front", 8, 4, 10, 3, -2.0f, 3},

    {"N == F: at the depth", 5, 5, 0, 3, 5.0f, SHARP},
    {"N == F: just behind", 5, 5, 0, 3, std::nextafter(5.0f, 6.0f), 3},
    {"N == F: just in front", 5, 5, 0, 3, std::nextafter(5.0f, 4.0f), 3},

    {"no focus objects: 0", NONE, NONE, 10, 3, 0.0f, SHARP},
    {"no focus objects: -0.0", NONE, NONE, 10, 3, -0.0f, SHARP},
    {"no focus objects: 1e30", NONE, NONE, 10, 3, 1e30f, SHARP},
    {"no focus objects: largest float", NONE, NONE, 10, 3, std::numeric_limits<float>::max(),
     SHARP},
    {"no focus objects: -1", NONE, NONE, 10, 3, -1.0f, 0},
    {"no focus objects: -10", NONE, NONE, 10, 3, -10.0f, 3},
    {"no focus objects: +inf", NONE, NONE, 10, 3, INF_F, 3},
    {"no focus objects: +inf, area 0", NONE, NONE, 0.0, 3, INF_F, 3},
    {"only a far object", NONE, 8, 10, 3, 0.0f, SHARP},
    {"only a near object", 4, NONE, 10, 3, 1e30f, SHARP},

    {"area 0.0: just behind", 4, 8, 0.0, 3, std::nextafter(8.0f, 9.0f), 3},
    {"area 0.0: just in front", 4, 8, 0.0, 3, std::nextafter(4.0f, 0.0f), 3},
    {"area 0.0: NaN", 4, 8, 0.0, 3, NAN_F, 0},
    {"area -0.0: behind", 4, 8, -0.0, 3, 20.0f, 0},
    {"area -0.0: in front", 4, 8, -0.0, 3, -100.0f, 0},
    {"area -0.0: +inf", 4, 8, -0.0, 3, INF_F, 0},
    {"negative area", 4, 8, -10, 3, 20.0f, 0},
    {"infinite area", 4, 8, INF, 3, 20.0f, 0},
    {"infinite area and depth", 4, 8, INF, 3, INF_F, 0},

    // blurAmount * t lies just below an integer in exact arithmetic and rounds
    // up to it in double; x87 extended precision would truncate one lower.
    {"double rounding: 10 x 0.3 / 0.5000000199", NONE, NONE, 0x1.000000aaaaaabp-1, 10, -0.3f, 6},
    {"double rounding: 10 x 0.3 / 0.3333333466", NONE, NONE, 0x1.55555638e38e4p-2, 10, -0.3f, 9},
    {"double rounding: 3 x 0.3 / 0.9000000358", NONE, NONE, 0x1.ccccce0000001p-1, 3, -0.3f, 1},

    {"blur 0", 4, 8, 0.0, 0, 20.0f, 0},
    {"negative blur", 4, 8, 0.0, -3, 20.0f, 0},
    {"largest blur", 4, 8, 0.0, std::numeric_limits<int32_t>::max(), 20.0f, PROBE_REACH},
    {"largest blur on a ramp", 4, 8, 10, std::numeric_limits<int32_t>::max(), 9.0f, PROBE_REACH},
    {"most negative blur", 4, 8, 0.0, std::numeric_limits<int32_t>::min(), 20.0f, 0},
};

} // namespace

TEST(FocusRules, DecideSharpOrTheRadius) {
    for (const RuleCase &c : RULE_CASES) {
        SCOPED_TRACE(c.name);
        PassHost pass;
        pass.scene.addCamera("Camera", 0.0, 0.0, 0.0);
        if (!std::isnan(c.nearZ))
            pass.scene.addObject("Near", 1.0, 2.0, c.nearZ);
        if (!std::isnan(c.farZ))
            pass.scene.addObject("Far", -1.0, 0.5, c.farZ);
        pass.setNames(std::isnan(c.nearZ) ? "" : "Near", std::isnan(c.farZ) ? "" : "Far");
        pass.setBlur(c.focusArea, c.blurAmount);
        EXPECT_EQ(treatmentOf(pass, c.depth), c.expected);
    }
}
