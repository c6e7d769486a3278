// Color spaces of the sample OpenColorIO config to the display's 8-bit sRGB and back.
#include <gtest/gtest.h>

#include <cmath>

#include "cli/image/color_conversion.h"
#include "cli/image/srgb.h"
#include "image_test_files.h"

using cli::image::ColorConversion;
using cli::image::FloatImage;
using cli::image::RgbaImage;

namespace image_test {
namespace {

// The refusal and describe() tests compare messages with this exact path, so they must build it
// here too.
std::string sampleConfig() {
    return std::string(LENSMIST_SAMPLES_DIR) + "/ocio/config.ocio";
}

// One pixel per value, grey, with alpha 0.5.
FloatImage greys(const std::vector<float> &values) {
    // One row as wide as the list, so pixel i belongs to values[i].
    FloatImage image{int(values.size()), 1, {}};
    for (float value : values)
        image.rgba.insert(image.rgba.end(), {value, value, value, 0.5f});
    return image;
}

// Pixels are four bytes, RGBA, so every fourth byte from 0 is a red one. For grey input that one
// channel is enough.
std::vector<uint8_t> reds(const RgbaImage &image) {
    std::vector<uint8_t> red;
    for (size_t i = 0; i < image.pixels.size(); i += 4)
        red.push_back(image.pixels[i]);
    return red;
}

// Runs the same values through the OpenColorIO conversion and through linearToSrgb8, which must
// agree to within one step.
TEST(ColorConversion, LinearLightGivesTheFixedRulesBytes) {
    const ColorConversion linear(sampleConfig(), "Linear Rec.709");
    std::vector<float> values;
    for (int i = 0; i <= 1000; ++i)
        values.push_back(float(i) / 1000.0f);
    // Adds a value below 0 and one above 1 to test the clipping, and 0.0031308, where the sRGB
    // curve passes from its straight part to its power part. 0.18 must stay last, since the final
    // check reads the last pixel.
    values.insert(values.end(), {-0.5f, 1.5f, 0.0031308f, 0.18f});
    const RgbaImage display = linear.toDisplay(greys(values));
    int differ = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const int expected = cli::image::detail::linearToSrgb8(values[i]);
        EXPECT_NEAR(display.pixels[i * 4], expected, 1) << values[i];
        // The comparison adds 0 or 1, so this counts how many of the 1005 values are a step off.
        differ += display.pixels[i * 4] != expected;
        EXPECT_EQ(display.pixels[i * 4 + 3], 128); // alpha untouched: 0.5 rounded
    }
    EXPECT_LE(differ, 2) << "float arithmetic may round a value next to a threshold apart";
    EXPECT_EQ(display.pixels[size_t(values.size() - 1) * 4], 118); // 0.18
}

// Linear 0.18 encodes to about 0.461 in sRGB, and 0.461 x 255 rounds to 118, the byte several
// cases share. Raw skips the curve: 0.3 x 255 = 76.5 rounds to 77.
TEST(ColorConversion, EachSpaceOfTheConfigByItsKnownAnswer) {
    struct Case {
        const char *space;
        float value;
        uint8_t byte; // on the sRGB display
    };
    const Case cases[] = {
        {"Linear x2", 0.09f, 118},   // 2 x 0.09 = 0.18
        {"Linear x2", 0.5f, 255},    // 1.0
        {"sRGB", 118.0f / 255, 118}, // the display's own encoding
        {"Gamma 2.2", 0.5f, 128},    // 0.5^2.2 = 0.2176 -> sRGB 0.5029
        {"ACEScg", 0.18f, 118},      // grey stays grey
        {"Raw", 0.3f, 77},           // data passes through the Raw view too
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.space);
        const ColorConversion conversion(sampleConfig(), c.space);
        EXPECT_EQ(reds(conversion.toDisplay(greys({c.value})))[0], c.byte);
    }
}

TEST(ColorConversion, ACEScgPrimariesLeaveTheRec709Gamut) {
    const ColorConversion aces(sampleConfig(), "ACEScg");
    // Pure AP1 green is outside Rec.709: red and blue go negative and clip to 0.
    const RgbaImage green = aces.toDisplay(FloatImage{1, 1, {0.0f, 0.5f, 0.0f, 1.0f}});
    EXPECT_EQ(green.pixels[0], 0);
    // A loose bound: green has to stay bright while the other two channels clip.
    EXPECT_GT(green.pixels[1], 150);
    EXPECT_EQ(green.pixels[2], 0);
}

TEST(ColorConversion, BackFromTheDisplayIntoTheInputsSpace) {
    const ColorConversion half(sampleConfig(), "Linear x2");
    // Three RGBA pixels with alpha 255, 51 and 0. The last keeps its color at alpha 0, so
    // multiplying color by alpha on the way would show up as a difference.
    const RgbaImage bytes{3, 1, {118, 0, 255, 255, 255, 255, 255, 51, 40, 80, 120, 0}};
    const FloatImage back = half.fromDisplay(bytes);
    ASSERT_EQ(back.rgba.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        // Alpha is only scaled, 51 / 255 = 0.2, and must match exactly. Color is decoded to linear
        // light and halved, because this space stores half the light: byte 118 is about 0.18
        // linear and comes back as about 0.09.
        if (i % 4 == 3)
            EXPECT_EQ(back.rgba[i], float(bytes.pixels[i]) / 255.0f);
        else
            EXPECT_NEAR(back.rgba[i], cli::image::detail::srgbDecode8(bytes.pixels[i]) / 2.0f,
                        1e-5f)
                << i;
    }
    // And there again: the same bytes.
    EXPECT_EQ(half.toDisplay(back).pixels, bytes.pixels);
}

TEST(ColorConversion, ConfigsAndSpacesThatCannotServeAreRefused) {
    EXPECT_EQ(imageErrorOf([] { ColorConversion(sampleConfig(), "Rec.2020"); }),
              sampleConfig() + ": no color space \"Rec.2020\"; the config defines Linear "
                               "Rec.709, sRGB, ACEScg, Gamma 2.2, Linear x2, Raw");
    // The type is checked apart from the text, so that callers can catch this case by itself.
    EXPECT_THROW(ColorConversion(sampleConfig(), "Rec.2020"), cli::image::UnknownColorSpace);
    TempFolder folder;
    // The bytes spell a YAML list that is opened and not closed, so parsing fails.
    writeBytes(folder.file("bad.ocio"), {'n', 'o', ':', ' ', '[', '\n'});
    const std::string bad = imageErrorOf([&] { ColorConversion(folder.file("bad.ocio"), "sRGB"); });
    // rfind from position 0 can match only at the start; what follows is left open.
    EXPECT_EQ(
        bad.rfind(folder.file("bad.ocio") + ": not an OpenColorIO config the tool can read", 0), 0u)
        << bad;
    EXPECT_EQ(ColorConversion(sampleConfig(), "ACEScg").describe(),
              "ACEScg to the display sRGB, view Standard (config " + sampleConfig() + ")");
}

} // namespace
} // namespace image_test
