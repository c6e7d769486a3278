/*
 * Narrows numbers by settling NaN and out-of-range input first, so the final casts see only values
 * for which C++ defines the result.
 */
#include "number_conversions.h"

#include <cmath>
#include <limits>

int32_t truncateToInt32(float value) {
    if (std::isnan(value))
        return 0;
    // The bound is 2^31 because a float cannot hold 2147483647, which would round up to it.
    if (value >= 2147483648.0f) // 2^31
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int8_t lowByte(int32_t value) {
    const int bits = static_cast<int>(static_cast<uint32_t>(value) & 0xFFu);
    // For example, 200 becomes -56, and -1 has the low bits 255 and becomes -1 again.
    return static_cast<int8_t>(bits < 128 ? bits : bits - 256);
}

float nearestSingle(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    // Halfway between the largest finite float and the next power of two; the
    // tie goes to the even neighbour, infinity.
    constexpr double overflowFrom = 0x1.ffffffp127;
    if (std::isnan(value))
        return std::copysign(std::numeric_limits<float>::quiet_NaN(),
                             std::signbit(value) ? -1.0f : 1.0f);
    const double magnitude = std::fabs(value);
    if (magnitude >= overflowFrom)
        return std::signbit(value) ? -std::numeric_limits<float>::infinity()
                                   : std::numeric_limits<float>::infinity();
    // Values between the largest float and the halfway point round down to that float; they are
    // answered here because casting a double outside float's range is undefined.
    if (magnitude > largest)
        return std::signbit(value) ? -std::numeric_limits<float>::max()
                                   : std::numeric_limits<float>::max();
    return static_cast<float>(value);
}
