// The surface under a clicked pixel, and the count of pixels a focus rule
// leaves sharp that the page's warnings rest on.
#include "cli/plan/run_warnings.h"
#include "cli/preview/surface_focus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using cli::preview::surfaceAt;
using cli::preview::SurfaceRange;
using cli::preview::SurfaceReach;

cli::image::DepthImage depthOf(int width, int height, const std::function<float(int, int)> &at) {
    cli::image::DepthImage depth;
    depth.width = width;
    depth.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            depth.depth.push_back(at(x, y));
    return depth;
}

TEST(SurfaceFocus, TheSurfaceEndsWhereTheDepthJumpsOrLeavesTheReach) {
    SurfaceReach reach;
    reach.depthFraction = 0.15;
    reach.stepFraction = 0.03;
    reach.radius = 64;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A card at depth 5 to 5.2 (rising by x) over a floor at 20, with a hole
    // of sky at (12, 12) and a NaN pixel at (13, 12).
    const auto scene = depthOf(40, 30, [&](int x, int y) -> float {
        if (x == 12 && y == 12)
            return inf;
        if (x == 13 && y == 12)
            return nan;
        if (x >= 10 && x <= 20 && y >= 10 && y <= 20)
            return 5.0f + 0.02f * (x - 10);
        return 20.0f;
    });
    const SurfaceRange card = surfaceAt(scene, 15, 15, reach);
    ASSERT_TRUE(card.found);
    EXPECT_EQ(card.clicked, 5.0f + 0.02f * 5);
    EXPECT_EQ(card.nearest, 5.0f);
    EXPECT_EQ(card.farthest, 5.0f + 0.02f * 10);
    EXPECT_EQ(card.pixels, 11u * 11u - 2u);

    const SurfaceRange floor = surfaceAt(scene, 0, 0, reach);
    EXPECT_EQ(floor.nearest, 20.0f);
    EXPECT_EQ(floor.farthest, 20.0f);
    EXPECT_EQ(floor.pixels, 40u * 30u - 11u * 11u);

    for (const auto &[x, y] : {std::pair{12, 12}, std::pair{13, 12}})
        EXPECT_FALSE(surfaceAt(scene, x, y, reach).found);

    // A smooth slope: the depth reach and the radius bound it.
    const auto slope = depthOf(400, 3, [](int x, int) { return 10.0f + 0.01f * x; });
    reach.radius = 50;
    const SurfaceRange near = surfaceAt(slope, 200, 1, reach);
    EXPECT_EQ(near.nearest, 10.0f + 0.01f * 150);
    EXPECT_EQ(near.farthest, 10.0f + 0.01f * 250);
    reach.radius = 400;
    reach.depthFraction = 0.05;
    const SurfaceRange narrow = surfaceAt(slope, 200, 1, reach);
    EXPECT_GE(narrow.nearest, 12.0 * 0.95);
    EXPECT_LE(narrow.farthest, 12.0 * 1.05);
    EXPECT_LT(narrow.nearest, 11.45);
    EXPECT_GT(narrow.farthest, 12.55);
}

TEST(SurfaceFocus, TheReachGrowsWithTheFrame) {
    EXPECT_EQ(cli::preview::surfaceReachFor(640, 480).radius, 64);
    EXPECT_EQ(cli::preview::surfaceReachFor(3840, 2160).radius, 384);
    EXPECT_EQ(cli::preview::surfaceReachFor(50, 40).radius, 16);
}

TEST(SharpPixels, CountsThePixelsOfRadiusZeroAndWarnsBelowATenthOfAPercent) {
    // Depths 0 to 9999, one each; NaN stays sharp as the module leaves it.
    std::vector<float> depth;
    for (int i = 0; i < 10000; ++i)
        depth.push_back(static_cast<float>(i));
    depth.push_back(std::numeric_limits<float>::quiet_NaN());
    // In focus: 100 to 104; the ramp keeps radius 0 while 8 * distance / 16 < 1.
    EXPECT_EQ(cli::sharpPixelCount({100, 104, 16.0, 8}, depth), 5u + 2u + 1u);
    EXPECT_EQ(cli::sharpPixelCount({100, 104, 0.0, 8}, depth), 5u + 1u);
    EXPECT_EQ(cli::sharpPixelCount({100, 104, 4.0, 0}, depth), depth.size());

    const struct {
        uint64_t sharp, total;
        bool warned;
    } cases[] = {{9, 10000, true}, {10, 10000, false}, {0, 1, true}, {0, 0, false}};
    for (const auto &c : cases) {
        cli::RunWarnings warnings;
        cli::noteFewSharp(warnings, c.sharp, c.total, "raise the focus area", std::nullopt);
        ASSERT_EQ(warnings.lines().size(), c.warned ? 1u : 0u) << c.sharp << " of " << c.total;
        if (c.warned)
            EXPECT_EQ(warnings.lines()[0],
                      "fewer than 0.1% of the pixels stay sharp: " + std::to_string(c.sharp) +
                          " of " + std::to_string(c.total) + "; raise the focus area");
    }
}

} // namespace
