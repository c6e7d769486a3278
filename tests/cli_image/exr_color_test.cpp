/*
 * Writes small OpenEXR files into a temporary folder, reads them back with readColor and compares
 * the RGBA bytes. The first tests pin down how single values are converted; the later ones pin
 * down which channels, layer and part supply the color and how the display and data windows shape
 * the image. Expected bytes are written out as numbers, so they do not depend on the conversion
 * under test. The last test covers a file with no color to read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/image/image_io.h"
#include "image_test_files.h"

using cli::image::ImageError;
using cli::image::readColor;
using cli::image::RgbaImage;

namespace image_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Linear values and their sRGB bytes: round(255 * (1.055 v^(1/2.4) - 0.055)), or 12.92 v below
// 0.0031308.
struct Conversion {
    float linear;
    uint8_t srgb;
};
// The last two entries lie just either side of byte value 127.5 and catch a curve or rounding that
// is slightly off. At 0.0031308, where the two formulas meet, 12.92 * 0.0031308 * 255 is about
// 10.3, giving 10. NaN and negative values become 0, and values above 1, infinity included, become
// 255.
const std::vector<Conversion> kConversions = {
    {0.0f, 0},   {0.5f, 188},  {1.0f, 255},     {0.0031308f, 10}, {kNaN, 0},
    {1.5f, 255}, {kInf, 255},  {-kInf, 0},      {-0.25f, 0},      {0.18f, 118},
    {0.001f, 3}, {0.0001f, 0}, {0.21405f, 128}, {0.21403f, 127},
};

// Keeps the order of the table, so pixel i of the written row belongs to entry i.
std::vector<float> linearValues() {
    std::vector<float> values;
    for (const Conversion &c : kConversions)
        values.push_back(c.linear);
    return values;
}

TEST(ExrColor, LinearLightBecomesRoundedSrgbBytes) {
    TempFolder folder;
    const int width = int(kConversions.size());
    // Green stays at zero while red and blue run through the table, so a value that lands in the
    // wrong channel shows up at once.
    std::vector<float> zero(kConversions.size(), 0.0f);
    writeExr(folder.file("linear.exr"), {exrPart(width, 1,
                                                 {{"R", Imf::FLOAT, linearValues()},
                                                  {"G", Imf::FLOAT, zero},
                                                  {"B", Imf::FLOAT, linearValues()}})});
    const RgbaImage image = readColor(folder.file("linear.exr"));
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, 1);
    for (size_t i = 0; i < kConversions.size(); ++i) {
        SCOPED_TRACE("linear " + std::to_string(kConversions[i].linear));
        EXPECT_EQ(image.pixels[i * 4 + 0], kConversions[i].srgb);
        EXPECT_EQ(image.pixels[i * 4 + 1], 0);
        EXPECT_EQ(image.pixels[i * 4 + 2], kConversions[i].srgb);
        EXPECT_EQ(image.pixels[i * 4 + 3], 255) << "no A channel means opaque";
    }
}

TEST(ExrColor, AlphaIsLinearTimes255Rounded) {
    TempFolder folder;
    // Alpha does not go through the sRGB curve: 0.5 gives 127.5, rounded to 128, where a color of
    // 0.5 gives 188. The last entry is 0.49 of a byte step and rounds down to 0. NaN becomes 0,
    // and values beyond 0 to 1 are clamped.
    const std::vector<float> alpha = {0.0f, 0.5f, 1.0f,  0.2f,
                                      kNaN, 2.0f, -1.0f, 1.0f / 255.0f * 0.49f};
    const std::vector<uint8_t> expected = {0, 128, 255, 51, 0, 255, 0, 0};
    // White in each pixel: the color bytes must stay 255 whatever the alpha, even where it is 0.
    const std::vector<float> one(alpha.size(), 1.0f);
    writeExr(folder.file("alpha.exr"), {exrPart(int(alpha.size()), 1,
                                                {{"R", Imf::FLOAT, one},
                                                 {"G", Imf::FLOAT, one},
                                                 {"B", Imf::FLOAT, one},
                                                 {"A", Imf::FLOAT, alpha}})});
    const RgbaImage image = readColor(folder.file("alpha.exr"));
    for (size_t i = 0; i < alpha.size(); ++i) {
        EXPECT_EQ(image.pixels[i * 4 + 3], expected[i]) << "alpha " << alpha[i];
        EXPECT_EQ(image.pixels[i * 4 + 0], 255) << "color is not un-premultiplied";
    }
}

TEST(ExrColor, HalfAndUintChannelsAreReadAsFloat) {
    TempFolder folder;
    // Each channel has another pixel type. An integer 1 counts as 1.0 and gives 255; it is not
    // scaled by the range of the integer type.
    writeExr(folder.file("types.exr"), {exrPart(2, 1,
                                                {{"R", Imf::HALF, {0.5f, 0.0f}},
                                                 {"G", Imf::UINT, {1.0f, 0.0f}},
                                                 {"B", Imf::FLOAT, {0.18f, 1.0f}}})});
    // The bytes are interleaved by pixel, so the first four are 0.5, 1 and 0.18 converted, plus
    // opaque alpha.
    EXPECT_EQ(readColor(folder.file("types.exr")).pixels,
              (std::vector<uint8_t>{188, 255, 118, 255, 0, 0, 255, 255}));
}

TEST(ExrColor, MultiLayerFileGivesTheCombinedLayer) {
    TempFolder folder;
    // The DiffCol layer is also a complete RGB set, but pure blue, so taking it by mistake would
    // give 0, 0, 255. The depth channel must not disturb the choice either.
    writeExr(folder.file("layers.exr"), {exrPart(1, 1,
                                                 {{"ViewLayer.Combined.R", Imf::FLOAT, {1.0f}},
                                                  {"ViewLayer.Combined.G", Imf::FLOAT, {0.5f}},
                                                  {"ViewLayer.Combined.B", Imf::FLOAT, {0.0f}},
                                                  {"ViewLayer.Combined.A", Imf::FLOAT, {0.5f}},
                                                  {"ViewLayer.Depth.Z", Imf::FLOAT, {3.0f}},
                                                  {"ViewLayer.DiffCol.R", Imf::FLOAT, {0.0f}},
                                                  {"ViewLayer.DiffCol.G", Imf::FLOAT, {0.0f}},
                                                  {"ViewLayer.DiffCol.B", Imf::FLOAT, {1.0f}}})});
    // The same 0.5 appears twice: as green it goes through the curve to 188, as alpha it is linear
    // and becomes 128.
    EXPECT_EQ(readColor(folder.file("layers.exr")).pixels,
              (std::vector<uint8_t>{255, 188, 0, 128}));
}

TEST(ExrColor, PlainRgbIsPreferredToLayers) {
    TempFolder folder;
    // The unprefixed channels are blue and the layer is white, so the result tells which set was
    // used.
    writeExr(folder.file("both.exr"), {exrPart(1, 1,
                                               {{"R", Imf::FLOAT, {0.0f}},
                                                {"G", Imf::FLOAT, {0.0f}},
                                                {"B", Imf::FLOAT, {1.0f}},
                                                {"ViewLayer.Combined.R", Imf::FLOAT, {1.0f}},
                                                {"ViewLayer.Combined.G", Imf::FLOAT, {1.0f}},
                                                {"ViewLayer.Combined.B", Imf::FLOAT, {1.0f}}})});
    EXPECT_EQ(readColor(folder.file("both.exr")).pixels, (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST(ExrColor, GreyLuminanceGivesGreyPixels) {
    TempFolder folder;
    // Y is copied to red, green and blue through the same curve, and A is still read beside it.
    // The second pixel keeps its white although its alpha is 0.
    writeExr(folder.file("grey.exr"),
             {exrPart(2, 1, {{"Y", Imf::HALF, {0.5f, 1.0f}}, {"A", Imf::HALF, {1.0f, 0.0f}}})});
    EXPECT_EQ(readColor(folder.file("grey.exr")).pixels,
              (std::vector<uint8_t>{188, 188, 188, 255, 255, 255, 255, 0}));
}

TEST(ExrColor, ColorComesFromTheFirstPartThatHasIt) {
    TempFolder folder;
    // The first part holds only Z, so the search must go on to the second instead of failing at
    // the first.
    writeExr(folder.file("parts.exr"),
             {exrPart(1, 1, {{"Z", Imf::FLOAT, {4.0f}}}), exrPart(1, 1,
                                                                  {{"R", Imf::FLOAT, {0.5f}},
                                                                   {"G", Imf::FLOAT, {1.0f}},
                                                                   {"B", Imf::FLOAT, {0.0f}}})});
    EXPECT_EQ(readColor(folder.file("parts.exr")).pixels, (std::vector<uint8_t>{188, 255, 0, 255}));
}

TEST(ExrColor, ImageCoversTheDisplayWindowAndOutsideTheDataWindowIsTransparent) {
    TempFolder folder;
    // Display 0..3 x 0..1; data x 2..4, y 1..1: the column x = 4 lies outside the display.
    ExrPart part;
    // Windows in OpenEXR include both corners, so 0..3 by 0..1 is an image of 4 x 2 pixels.
    part.display = Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(3, 1));
    part.data = Imath::Box2i(Imath::V2i(2, 1), Imath::V2i(4, 1));
    // Three samples for x = 2, 3 and 4 in the single row y = 1. The white third one falls outside
    // the display and must not appear or wrap into another row.
    part.channels = {{"R", Imf::FLOAT, {1.0f, 0.5f, 1.0f}},
                     {"G", Imf::FLOAT, {0.0f, 0.0f, 1.0f}},
                     {"B", Imf::FLOAT, {0.0f, 0.0f, 1.0f}}};
    writeExr(folder.file("window.exr"), {part});
    const RgbaImage image = readColor(folder.file("window.exr"));
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 2);
    // Starts as transparent black throughout, which is what pixels without data must be. Only two
    // pixels are then filled in.
    std::vector<uint8_t> expected(4 * 2 * 4, 0);
    const std::vector<uint8_t> red = {255, 0, 0, 255}, darkRed = {188, 0, 0, 255};
    // Pixel (2, 1) starts at byte (1 * 4 + 2) * 4 = 24, and its right neighbor, the 0.5 red, at
    // byte 28.
    std::copy(red.begin(), red.end(), expected.begin() + (1 * 4 + 2) * 4);
    std::copy(darkRed.begin(), darkRed.end(), expected.begin() + (1 * 4 + 3) * 4);
    EXPECT_EQ(image.pixels, expected);
}

TEST(ExrColor, FileWithoutColorChannelsIsRefusedListingItsChannels) {
    TempFolder folder;
    writeExr(folder.file("depth-only.exr"),
             {exrPart(1, 1, {{"Z", Imf::FLOAT, {1.0f}}, {"N.X", Imf::FLOAT, {0.0f}}})});
    try {
        readColor(folder.file("depth-only.exr"));
        // Reached only if nothing was thrown. An exception of another type is not caught here and
        // fails the test through GoogleTest.
        FAIL() << "expected ImageError";
    } catch (const ImageError &e) {
        // Only three parts of the message are fixed: the path, the reason and the channel list.
        // The wording around them may change without breaking the test.
        const std::string message = e.what();
        EXPECT_NE(message.find(folder.file("depth-only.exr")), std::string::npos) << message;
        EXPECT_NE(message.find("no color channels"), std::string::npos) << message;
        EXPECT_NE(message.find("channels present: N.X, Z"), std::string::npos) << message;
    }
}

} // namespace
} // namespace image_test
