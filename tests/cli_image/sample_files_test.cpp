/*
 * Reads the files of one sample still, a color PNG, a depth EXR and a multi-layer EXR, and checks
 * that they describe the same 640 x 480 frame. Depth is first tested for plausibility by
 * expectPlausibleDepth, then the multi-layer file is compared with the two separate files within
 * tolerances. The combined read must equal the separate reads exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cli/image/image_io.h"
#include "image_test_files.h"

using cli::image::DepthImage;
using cli::image::readColor;
using cli::image::readDepth;
using cli::image::RgbaImage;

namespace image_test {
namespace {

// The still's scene: camera at the origin looking along +Z; the Monkey (z 9.0)
// sits at the centre of the picture, the sky holds 1e10.
class SampleStill : public testing::Test {
protected:
    const std::string color = sampleStill() + "/color.png";
    const std::string depth = sampleStill() + "/depth.exr";
    const std::string multiLayer = sampleStill() + "/render-multilayer.exr";
};

bool allOpaque(const RgbaImage &image) {
    // Starts at 3 and steps by 4 to visit just the alpha bytes; an empty image passes.
    for (size_t i = 3; i < image.pixels.size(); i += 4)
        if (image.pixels[i] != 255)
            return false;
    return true;
}

void expectPlausibleDepth(const DepthImage &d) {
    ASSERT_EQ(d.width, 640);
    ASSERT_EQ(d.height, 480);
    // Row 240, column 320. The size assertions above end this function on a mismatch, which keeps
    // the index in range, but the calling test still goes on.
    const float centre = d.depth[240 * 640 + 320];
    EXPECT_GT(centre, 8.0f) << "the Monkey's front, its origin at z 9.0";
    EXPECT_LT(centre, 9.0f);
    size_t sky = 0, surface = 0;
    for (float value : d.depth) {
        if (value == 1e10f)
            ++sky;
        else if (value > 1.0f && value < 100.0f)
            ++surface;
    }
    // Zero, negative and NaN depths fall into neither count, so a single one makes the sum too
    // small.
    EXPECT_EQ(sky + surface, d.depth.size()) << "every pixel is sky or a surface within the scene";
    EXPECT_GT(sky, d.depth.size() / 10);
    EXPECT_EQ(d.depth[0], 1e10f) << "the top-left corner sees the sky";
}

TEST_F(SampleStill, ColorPngIsOpaque640By480) {
    const RgbaImage image = readColor(color);
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
    EXPECT_TRUE(allOpaque(image));
}

TEST_F(SampleStill, DepthExrHoldsPlanarDepthAndSky) {
    expectPlausibleDepth(readDepth(depth));
}

TEST_F(SampleStill, MultiLayerExrGivesTheSameFrameAsColorAndDepth) {
    const DepthImage layered = readDepth(multiLayer);
    expectPlausibleDepth(layered);
    const DepthImage plain = readDepth(depth);
    // The tolerance is 1% of the plain depth, and up to 1% of the pixels may miss it. Sky pixels
    // agree exactly when both files hold 1e10.
    size_t close = 0;
    for (size_t i = 0; i < plain.depth.size(); ++i)
        if (std::fabs(layered.depth[i] - plain.depth[i]) <= 0.01f * plain.depth[i])
            ++close;
    EXPECT_GT(close, plain.depth.size() * 99 / 100);

    // Converted to sRGB, the linear render matches the PNG up to its noise.
    const RgbaImage converted = readColor(multiLayer);
    const RgbaImage png = readColor(color);
    ASSERT_EQ(converted.width, 640);
    ASSERT_EQ(converted.height, 480);
    EXPECT_TRUE(allOpaque(converted));
    double difference = 0;
    for (size_t i = 0; i < png.pixels.size(); ++i)
        difference += std::abs(int(converted.pixels[i]) - int(png.pixels[i]));
    // The mean runs over all four channels. Where both images are opaque, alpha adds nothing, so
    // 1.5 here allows a mean of 2 over red, green and blue.
    EXPECT_LT(difference / double(png.pixels.size()), 1.5);

    const auto both = cli::image::readColorAndDepth(multiLayer);
    EXPECT_EQ(both.color.pixels, converted.pixels);
    EXPECT_EQ(both.depth.depth, layered.depth);
}

} // namespace
} // namespace image_test
