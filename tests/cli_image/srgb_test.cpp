#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/image/srgb.h"

using cli::image::detail::linearToSrgb8;
using cli::image::detail::linearToSrgb8Reference;
using cli::image::detail::srgbEncode;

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

// The curve is linear up to 0.0031308 and a power function above it. The two
// pieces differ by only about 3e-8 at the threshold, so each side is checked
// against its own piece closely, and further out by values of the standard
// curve, which a threshold moved elsewhere would change.
TEST(Srgb, ThresholdSplitsTheLinearAndThePowerPiece) {
    const auto linearPiece = [](double x) { return 12.92 * x; };
    const auto powerPiece = [](double x) { return 1.055 * std::pow(x, 1.0 / 2.4) - 0.055; };
    const double threshold = 0.0031308;
    EXPECT_NEAR(srgbEncode(threshold), linearPiece(threshold), 1e-15);
    EXPECT_GT(std::fabs(linearPiece(threshold) - powerPiece(threshold)), 1e-8);
    for (double above : {std::nextafter(threshold, 1.0), 0.0031309}) {
        SCOPED_TRACE(above);
        EXPECT_NEAR(srgbEncode(above), powerPiece(above), 1e-15);
        EXPECT_GT(std::fabs(linearPiece(above) - powerPiece(above)), 1e-8);
    }
    struct Point {
        double linear;
        double encoded;
        uint8_t byte;
    };
    const Point points[] = {
        {0.003, 0.03876, 10},
        {0.01, 0.09985282273412832, 25},
        {0.04045, 0.222205501683302, 57},
        {0.5, 0.7353569830524495, 188},
    };
    for (const Point &p : points) {
        SCOPED_TRACE(p.linear);
        EXPECT_NEAR(srgbEncode(p.linear), p.encoded, 1e-12);
        EXPECT_EQ(linearToSrgb8(float(p.linear)), p.byte);
        EXPECT_EQ(linearToSrgb8Reference(float(p.linear)), p.byte);
    }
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
        if (byte == 255)
            break;
        while (std::nextafter(low, 2.0f) < high) {
            const float middle = low + (high - low) / 2;
            if (middle <= low || middle >= high)
                break;
            (linearToSrgb8Reference(middle) == byte ? low : high) = middle;
        }
        float probe = low;
        for (int i = 0; i < 8; ++i)
            probe = std::nextafter(probe, -1.0f);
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

} // namespace
