/*
 * Turns one-row depth images into grey previews and checks the resulting bytes, then checks the
 * one-line text that describe gives for depth and color images. The row helper builds the input,
 * and pixel cuts out one RGBA value for comparison. The expected greys come from the range between
 * the 1st and 99th percentile of the surface depths, with sky and invalid values left out of it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/image/image_io.h"
#include "image_test_files.h"

using cli::image::DepthImage;
using cli::image::depthPreview;
using cli::image::describe;
using cli::image::kSkyColor;
using cli::image::RgbaImage;

namespace image_test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

DepthImage row(std::vector<float> values) {
    DepthImage depth;
    // The width has to be taken before values is moved from below.
    depth.width = int(values.size());
    depth.height = 1;
    depth.depth = std::move(values);
    return depth;
}

std::vector<uint8_t> pixel(const RgbaImage &image, size_t index) {
    return {image.pixels.begin() + std::ptrdiff_t(index * 4),
            image.pixels.begin() + std::ptrdiff_t(index * 4 + 4)};
}

// The color as a vector, so that it compares directly with what pixel returns.
const std::vector<uint8_t> kSky(kSkyColor, kSkyColor + 4);

TEST(DepthPreview, NearIsLightFarIsDarkByLogDepthAndSkyIsFlatBlue) {
    std::vector<float> values;
    for (int i = 0; i <= 100; ++i)
        values.push_back(std::exp2(float(i) / 10)); // 1 .. 1024
    // All five count as sky: 2e9 is already too far for a surface, and NaN and both infinities are
    // treated alike. They must not shift the percentiles of the 101 depths before them.
    values.insert(values.end(), {1e10f, kInf, -kInf, kNaN, 2e9f});
    const RgbaImage preview = depthPreview(row(values));
    ASSERT_EQ(preview.width, int(values.size()));
    ASSERT_EQ(preview.height, 1);
    // The 1st and 99th percentiles are 2^0.1 and 2^9.9; 2^5 lies halfway in log depth.
    EXPECT_EQ(pixel(preview, 0), (std::vector<uint8_t>{255, 255, 255, 255}));
    // Index 1 is the low end of the range, and the nearer depth at index 0 is clamped to the same
    // white. Indices 99 and 100 do likewise at the black end.
    EXPECT_EQ(pixel(preview, 1), (std::vector<uint8_t>{255, 255, 255, 255}));
    // (5 - 0.1) / 9.8 is one half, so the grey is 127.5. The tolerance accepts either neighboring
    // byte.
    EXPECT_NEAR(preview.pixels[50 * 4], 127.5, 0.5);
    EXPECT_EQ(pixel(preview, 99), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(preview, 100), (std::vector<uint8_t>{0, 0, 0, 255}));
    for (size_t i = 1; i <= 100; ++i)
        EXPECT_LE(preview.pixels[i * 4], preview.pixels[(i - 1) * 4]);
    for (size_t i = 101; i < values.size(); ++i)
        EXPECT_EQ(pixel(preview, i), kSky) << values[i];
}

TEST(DepthPreview, ARareOutlierDoesNotFlattenTheRest) {
    std::vector<float> values;
    for (int i = 0; i < 999; ++i)
        values.push_back(10.0f * float(1 << (i % 3))); // 10, 20, 40
    values.push_back(5e8f);
    const RgbaImage preview = depthPreview(row(values));
    // With the range 10 to 40, 20 is one doubling out of two. Were the outlier the far end, it
    // would be one of about 25.6 and come out near 245, almost white.
    EXPECT_NEAR(preview.pixels[1 * 4], 127.5, 0.5) << "depth 20 lies halfway between 10 and 40";
    // The outlier lies beyond the range and is clamped to black, still shown as a surface.
    EXPECT_EQ(preview.pixels[999 * 4], 0);
}

TEST(DepthPreview, DepthsThatAreNotPositiveAreShownLinearly) {
    // Zero and negative depths have no logarithm, so the scale is linear here: 0 lies midway
    // between -1 and 1, and 127.5 rounds to 128.
    const RgbaImage preview = depthPreview(row({-1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(preview.pixels[0], 255);
    EXPECT_EQ(preview.pixels[4], 128);
    EXPECT_EQ(preview.pixels[8], 0);
}

TEST(DepthPreview, FlatDepthIsMidGreyAndNoSurfaceIsAllSky) {
    // Equal depths leave a range of zero width, which cannot be divided by, so a fixed mid grey is
    // used. The NaN beside them still becomes sky.
    const RgbaImage flat = depthPreview(row({4.0f, 4.0f, kNaN}));
    EXPECT_EQ(pixel(flat, 0), (std::vector<uint8_t>{128, 128, 128, 255}));
    EXPECT_EQ(pixel(flat, 2), kSky);
    const RgbaImage sky = depthPreview(row({1e10f, kInf}));
    EXPECT_EQ(pixel(sky, 0), kSky);
    EXPECT_EQ(pixel(sky, 1), kSky);
}

TEST(DepthPreview, MalformedDepthIsRefused) {
    DepthImage depth = row({1, 2, 3});
    // The width now promises four values while the vector holds three.
    depth.width = 4;
    EXPECT_EQ(imageErrorOf([&] { depthPreview(depth); }),
              "depth preview: the depth image is malformed (4 x 1 with 3 values)");
}

TEST(Describe, SaysSizeRangeAndSkyShare) {
    // The range covers surface depths only, so 1e10 is missing from it and appears as the one
    // third of sky.
    EXPECT_EQ(describe(row({1.0f, 2.5f, 1e10f})), "3 x 1 depth, 1 .. 2.5, 33.3% sky or invalid");
    EXPECT_EQ(describe(row({kNaN})), "1 x 1 depth, no surface (all sky or invalid)");
    // The pixels stay empty, as the text for a color image depends on width and height alone.
    RgbaImage image;
    image.width = 640;
    image.height = 480;
    EXPECT_EQ(describe(image), "640 x 480 RGBA");
}

} // namespace
} // namespace image_test
