#include "long_division.h"

namespace platform {

namespace {

int leadingZeros(uint32_t value) { // value != 0
    int count = 0;
    for (uint32_t bit = 0x80000000u; (value & bit) == 0; bit >>= 1)
        ++count;
    return count;
}

// (high:low) / divisor with high < divisor, so that the quotient fits in 32
// bits: two steps of 16-bit digits (Knuth's algorithm D, as in Hacker's
// Delight), each from one 32-bit division.
uint32_t divideWide(uint32_t high, uint32_t low, uint32_t divisor, uint32_t &remainder) {
    constexpr uint32_t base = 0x10000u;
    const int shift = leadingZeros(divisor);
    divisor <<= shift;
    const uint32_t divisorHigh = divisor >> 16;
    const uint32_t divisorLow = divisor & 0xFFFFu;
    const uint32_t top = shift == 0 ? high : (high << shift) | (low >> (32 - shift));
    const uint32_t bottom = low << shift;
    const uint32_t bottomHigh = bottom >> 16;
    const uint32_t bottomLow = bottom & 0xFFFFu;

    uint32_t q1 = top / divisorHigh;
    uint32_t rest = top - q1 * divisorHigh;
    while (q1 >= base || q1 * divisorLow > base * rest + bottomHigh) {
        --q1;
        rest += divisorHigh;
        if (rest >= base)
            break;
    }
    const uint32_t middle = top * base + bottomHigh - q1 * divisor; // modulo 2^32

    uint32_t q0 = middle / divisorHigh;
    rest = middle - q0 * divisorHigh;
    while (q0 >= base || q0 * divisorLow > base * rest + bottomLow) {
        --q0;
        rest += divisorHigh;
        if (rest >= base)
            break;
    }
    remainder = (middle * base + bottomLow - q0 * divisor) >> shift;
    return q1 * base + q0;
}

} // namespace

uint64_t divideUnsigned64(uint64_t dividend, uint64_t divisor, uint64_t &remainder) {
    const uint32_t dividendHigh = static_cast<uint32_t>(dividend >> 32);
    const uint32_t dividendLow = static_cast<uint32_t>(dividend);
    const uint32_t divisorHigh = static_cast<uint32_t>(divisor >> 32);
    const uint32_t divisorLow = static_cast<uint32_t>(divisor);

    if (divisorHigh == 0) {
        if (dividendHigh == 0) { // the common case: one 32-bit division
            remainder = dividendLow % divisorLow;
            return dividendLow / divisorLow;
        }
        uint32_t rest;
        if (dividendHigh < divisorLow) {
            const uint32_t quotient = divideWide(dividendHigh, dividendLow, divisorLow, rest);
            remainder = rest;
            return quotient;
        }
        const uint32_t quotientHigh = dividendHigh / divisorLow;
        const uint32_t quotientLow =
            divideWide(dividendHigh % divisorLow, dividendLow, divisorLow, rest);
        remainder = rest;
        return static_cast<uint64_t>(quotientHigh) << 32 | quotientLow;
    }

    // A divisor of 2^32 or more: the quotient fits in 32 bits. Estimate it from
    // the divisor's leading 32 bits and the dividend halved (so that the wide
    // division cannot overflow); the estimate is the quotient or one above.
    const int shift = leadingZeros(divisorHigh);
    const uint32_t divisorTop = static_cast<uint32_t>((divisor << shift) >> 32);
    const uint64_t half = dividend >> 1;
    uint32_t ignored;
    const uint32_t estimate = divideWide(static_cast<uint32_t>(half >> 32),
                                         static_cast<uint32_t>(half), divisorTop, ignored);
    uint64_t quotient = (static_cast<uint64_t>(estimate) << shift) >> 31;
    if (quotient != 0)
        --quotient;
    uint64_t rest = dividend - quotient * divisor;
    if (rest >= divisor) {
        ++quotient;
        rest -= divisor;
    }
    remainder = rest;
    return quotient;
}

} // namespace platform
