#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/image/srgb.h"

using lensmist_image::detail::linearToSrgb8;
using lensmist_image::detail::linearToSrgb8Reference;
using lensmist_image::detail::srgbEncode;

namespace {

TEST(Srgb, TransferFunctionHasItsStandardShape) {
    EXPECT_EQ(srgbEncode(0.0), 0.0);
    EXPECT_EQ(srgbEncode(1.0), 1.0);
    EXPECT_DOUBLE_EQ(srgbEncode(0.001), 0.01292);
    EXPECT_NEAR(srgbEncode(0.0031308), 12.92 * 0.0031308, 1e-15);
    EXPECT_NEAR(srgbEncode(0.0031309), 12.92 * 0.0031309, 1e-7) << "the two pieces meet";
    EXPECT_NEAR(srgbEncode(0.5), 1.055 * std::pow(0.5, 1 / 2.4) - 0.055, 1e-15);
    EXPECT_EQ(srgbEncode(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(srgbEncode(-3.0), 0.0);
    EXPECT_EQ(srgbEncode(7.0), 1.0);
}

// The table holds thresholds; the bytes must equal the direct formula on both
// sides of every threshold and across the whole range.
TEST(Srgb, TableGivesTheSameByteAsTheFormulaForEveryFloatTried) {
    int steps = 0;
    for (float value = 0.0f; value <= 1.0f;) {
        const uint8_t byte = linearToSrgb8Reference(value);
        ASSERT_EQ(linearToSrgb8(value), byte) << value;
        // Jump to just below where the byte changes, then walk across it ulp by ulp.
        float low = value, high = 1.0f;
        if (byte == 255) break;
        while (std::nextafter(low, 2.0f) < high) {
            const float middle = low + (high - low) / 2;
            if (middle <= low || middle >= high) break;
            (linearToSrgb8Reference(middle) == byte ? low : high) = middle;
        }
        float probe = low;
        for (int i = 0; i < 8; ++i) probe = std::nextafter(probe, -1.0f);
        for (int i = 0; i < 16; ++i, probe = std::nextafter(probe, 2.0f))
            ASSERT_EQ(linearToSrgb8(probe), linearToSrgb8Reference(probe)) << probe;
        value = high;
        ++steps;
    }
    EXPECT_EQ(steps, 255);
    for (int i = 0; i <= 1 << 20; ++i) {
        const float value = float(i) / float(1 << 20);
        ASSERT_EQ(linearToSrgb8(value), linearToSrgb8Reference(value)) << value;
    }
}

TEST(Srgb, OutOfRangeValuesAreClamped) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float denormal = std::numeric_limits<float>::denorm_min();
    EXPECT_EQ(linearToSrgb8(nan), 0);
    EXPECT_EQ(linearToSrgb8(-nan), 0);
    EXPECT_EQ(linearToSrgb8(-inf), 0);
    EXPECT_EQ(linearToSrgb8(-0.0f), 0);
    EXPECT_EQ(linearToSrgb8(denormal), 0);
    EXPECT_EQ(linearToSrgb8(1.0001f), 255);
    EXPECT_EQ(linearToSrgb8(1e30f), 255);
    EXPECT_EQ(linearToSrgb8(inf), 255);
}

}  // namespace
