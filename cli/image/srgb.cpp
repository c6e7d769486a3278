#include "cli/image/srgb.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace cli::image::detail {
namespace {

float floatOfBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t bitsOfFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// thresholds[k - 1] is the smallest float whose byte is at least k. Bit patterns
// of non-negative floats are ordered like their values, so each threshold is
// found by bisection over the patterns of [0, 1]. firstByte[bits >> kBucketShift]
// is the byte at the start of a run of 2^15 floats (relative width 2^-8), within
// which the byte rises by at most a step or two.
constexpr int kBucketShift = 15;

struct SrgbTable {
    std::array<float, 255> thresholds{};
    std::vector<uint8_t> firstByte;
};

SrgbTable makeTable() {
    SrgbTable table;
    for (int k = 1; k <= 255; ++k) {
        uint32_t low = 0, high = bitsOfFloat(1.0f); // byte(low) < k <= byte(high)
        while (high - low > 1) {
            const uint32_t middle = low + (high - low) / 2;
            if (linearToSrgb8Reference(floatOfBits(middle)) >= k)
                high = middle;
            else
                low = middle;
        }
        table.thresholds[size_t(k - 1)] = floatOfBits(high);
    }
    const uint32_t buckets = (bitsOfFloat(1.0f) >> kBucketShift) + 1;
    for (uint32_t bucket = 0; bucket < buckets; ++bucket)
        table.firstByte.push_back(linearToSrgb8Reference(floatOfBits(bucket << kBucketShift)));
    return table;
}

} // namespace

double srgbEncode(double linear) {
    if (!(linear > 0.0))
        return 0.0;
    if (linear >= 1.0)
        return 1.0;
    if (linear <= 0.0031308)
        return 12.92 * linear;
    return 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

uint8_t linearToSrgb8Reference(float linear) {
    return uint8_t(std::floor(255.0 * srgbEncode(linear) + 0.5));
}

uint8_t linearToSrgb8(float linear) {
    static const SrgbTable table = makeTable();
    if (!(linear > 0.0f))
        return 0;
    if (linear >= 1.0f)
        return 255;
    unsigned byte = table.firstByte[bitsOfFloat(linear) >> kBucketShift];
    while (byte < 255 && linear >= table.thresholds[byte])
        ++byte;
    return uint8_t(byte);
}

float srgbDecode8(uint8_t byte) {
    const double encoded = double(byte) / 255.0;
    if (encoded <= 0.04045)
        return float(encoded / 12.92);
    return float(std::pow((encoded + 0.055) / 1.055, 2.4));
}

uint8_t unitToByte(float value) {
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    return uint8_t(std::floor(255.0 * double(value) + 0.5));
}

} // namespace cli::image::detail
