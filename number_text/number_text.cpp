/*
 * Turns a float's bit pattern into exact decimal text with integer arithmetic alone.
 * formatNumberText splits the value into an integer significand and a power of two, and from these
 * gets a wide integer part and a count of millionths. putDigits, putText and the closing loop
 * write through one cursor that is not checked against the buffer's end, so NUMBER_TEXT_SIZE must
 * cover the longest result.
 */
#include "number_text.h"

#include "wide_integer.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr uint64_t MICRO_UNITS = 1000000; // six decimals

// Writes the decimal digits of `value` at `out` and returns the end.
char *putDigits(WideInteger value, char *out) {
    char reversed[48];
    int count = 0;
    // The body runs once even for zero, so 0 gives one digit and not an empty text.
    do {
        reversed[count++] = static_cast<char>('0' + value.divideWithRemainder(10));
    } while (!value.isZero());
    while (count > 0)
        *out++ = reversed[--count];
    return out;
}

char *putText(const char *text, char *out) {
    while (*text != '\0')
        *out++ = *text++;
    return out;
}

} // namespace

int formatNumberText(float value, char (&text)[NUMBER_TEXT_SIZE]) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const uint32_t exponentField = (bits >> 23) & 0xFFu;
    const uint32_t fraction = bits & 0x7FFFFFu;

    char *out = text;
    *out++ = ' ';
    if (negative)
        *out++ = '-';
    if (exponentField == 0xFFu) {
        out = putText(fraction != 0 ? "nan" : "inf", out);
        *out = '\0';
        return static_cast<int>(out - text);
    }

    // value = significand * 2^exponent exactly
    const uint32_t significand = exponentField == 0 ? fraction : fraction | 0x800000u;
    // 150 is the exponent bias 127 plus the 23 fraction bits: 1.0 has field 127 and becomes 2^23 *
    // 2^-23.
    const int exponent = exponentField == 0 ? -149 : static_cast<int>(exponentField) - 150;

    WideInteger integerPart;
    uint64_t micros = 0;
    if (exponent >= 0) {
        integerPart = WideInteger(significand);
        integerPart.shiftLeft(exponent);
    } else {
        // Round significand * 10^6 / 2^-exponent to an integer, ties to even.
        // The product is below 2^44, so from 2^-45 on the quotient is 0 and
        // the remainder below half.
        const uint64_t scaled = significand * MICRO_UNITS;
        const int shift = -exponent;
        uint64_t rounded = 0;
        if (shift < 46) {
            rounded = scaled >> shift;
            const uint64_t remainder = scaled & ((uint64_t{1} << shift) - 1);
            const uint64_t half = uint64_t{1} << (shift - 1);
            // 2^-7 is 7812.5 millionths, a tie on the even 7812, so it stays and prints as
            // 0.007812.
            if (remainder > half || (remainder == half && (rounded & 1) != 0))
                ++rounded;
        }
        // Splitting after the rounding lets a carry reach the integer part: the float just below 1
        // rounds to 1000000 millionths and prints as 1.000000.
        integerPart = WideInteger(static_cast<uint32_t>(rounded / MICRO_UNITS));
        micros = rounded % MICRO_UNITS;
    }

    out = putDigits(integerPart, out);
    *out++ = '.';
    for (uint64_t unit = MICRO_UNITS / 10; unit > 0; unit /= 10)
        *out++ = static_cast<char>('0' + (micros / unit) % 10);
    *out = '\0';
    return static_cast<int>(out - text);
}
