// Depth values in each convention turned into distances from the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/image/depth_convention.h"

using cli::image::DepthConvention;
using cli::image::DepthKind;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNan = std::numeric_limits<float>::quiet_NaN();

// The two distances are where the ends of the 0 to 1 level range lie. With whiteNear level 1 means
// nearDistance, without it level 0 does. Nothing is checked here, so tests can also build ranges
// that must be refused.
DepthConvention mapFrom(double nearDistance, double farDistance, bool whiteNear) {
    DepthConvention convention;
    convention.kind = DepthKind::Map;
    convention.nearDistance = nearDistance;
    convention.farDistance = farDistance;
    convention.whiteNear = whiteNear;
    return convention;
}

TEST(DepthConvention, ValuesBecomeDistances) {
    // The default convention takes values as distances already and passes even a negative one
    // through unchanged.
    const DepthConvention distance;
    const DepthConvention inverse{DepthKind::Inverse};
    const DepthConvention whiteNear = mapFrom(2, 10, true);
    const DepthConvention blackNear = mapFrom(2, 10, false);
    struct Case {
        const DepthConvention *convention;
        float value;
        float distance; // NaN: none
    };
    // A map interpolates linearly and clamps the level first: with white near and 2 to 10, level
    // 0.5 gives 10 - 0.5 * 8 = 6, and 1.5 gives 2. Inverse takes the reciprocal; zero of either
    // sign means infinitely far, whereas a plain division by -0.0 would give minus infinity.
    const Case cases[] = {
        {&distance, 3.5f, 3.5f},  {&distance, 1e10f, 1e10f},  {&distance, -1.0f, -1.0f},
        {&inverse, 0.5f, 2.0f},   {&inverse, 0.0f, kInf},     {&inverse, -0.0f, kInf},
        {&inverse, kInf, 0.0f},   {&inverse, -0.25f, kNan},   {&inverse, kNan, kNan},
        {&whiteNear, 1.0f, 2.0f}, {&whiteNear, 0.0f, 10.0f},  {&whiteNear, 0.5f, 6.0f},
        {&whiteNear, 1.5f, 2.0f}, {&whiteNear, -1.0f, 10.0f}, {&whiteNear, kNan, kNan},
        {&blackNear, 0.0f, 2.0f}, {&blackNear, 1.0f, 10.0f},  {&blackNear, 0.25f, 4.0f},
    };
    for (const Case &c : cases) {
        const float got = cli::image::distanceOf(c.value, *c.convention);
        SCOPED_TRACE(std::string(cli::image::depthKindName(c.convention->kind)) + " " +
                     std::to_string(c.value));
        // NaN equals nothing, itself included, so it needs its own check. Infinity compares equal
        // to itself and goes through EXPECT_EQ.
        if (std::isnan(c.distance))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_EQ(got, c.distance);
        // A value is invalid if it has no distance, as with inverse -0.25, or if it is NaN to
        // begin with.
        const bool invalid = std::isnan(c.distance) && !std::isnan(c.value);
        EXPECT_EQ(cli::image::isInvalidDepthValue(c.value, *c.convention),
                  invalid || std::isnan(c.value));
    }
}

TEST(DepthConvention, DistancesGoBackToValues) {
    for (const DepthConvention &convention :
         {DepthConvention{}, DepthConvention{DepthKind::Inverse}, mapFrom(1, 5, true),
          mapFrom(1, 5, false)})
        for (double distance : {1.0, 2.0, 4.5}) {
            // For the white-near map, distance 2 gives (5 - 2) / 4 = 0.75. Narrowing to float
            // below costs some precision, hence the tolerance.
            const double value = cli::image::valueOfDistance(distance, convention);
            EXPECT_NEAR(cli::image::distanceOf(float(value), convention), distance, 1e-6)
                << cli::image::depthKindName(convention.kind);
        }
    // Outside a map's range the level lies outside [0, 1].
    EXPECT_DOUBLE_EQ(cli::image::valueOfDistance(9.0, mapFrom(1, 5, true)), -1.0);
}

TEST(DepthConvention, AWholePassIsConvertedInPlaceOnceTheRangeIsSound) {
    cli::image::DepthImage depth{3, 1, {0.0f, 0.5f, 1.0f}};
    // A near distance of 0 is allowed, and level 1 then becomes distance 0.
    cli::image::convertToDistances(depth, mapFrom(0, 40, true));
    EXPECT_EQ(depth.depth, (std::vector<float>{40.0f, 20.0f, 0.0f}));
    // Refused are an empty range, a reversed one, a negative near distance and an infinite far
    // one.
    for (const DepthConvention &wrong :
         {mapFrom(5, 5, true), mapFrom(6, 5, true), mapFrom(-1, 5, true), mapFrom(0, kInf, true)}) {
        cli::image::DepthImage untouched{1, 1, {0.5f}};
        EXPECT_THROW(cli::image::convertToDistances(untouched, wrong), cli::image::ImageError);
        // The range is checked before the first value is written, so a refused image keeps its old
        // depths.
        EXPECT_EQ(untouched.depth[0], 0.5f);
    }
}

TEST(DepthConvention, KindsByName) {
    DepthKind kind = DepthKind::Distance;
    EXPECT_TRUE(cli::image::depthKindOfName("inverse", kind));
    EXPECT_EQ(kind, DepthKind::Inverse);
    EXPECT_TRUE(cli::image::depthKindOfName("map", kind));
    EXPECT_EQ(kind, DepthKind::Map);
    // Names are matched by case, and a failed lookup leaves the caller's kind as it was, here Map
    // from the call before.
    EXPECT_FALSE(cli::image::depthKindOfName("Inverse", kind));
    EXPECT_EQ(kind, DepthKind::Map);
}

} // namespace
