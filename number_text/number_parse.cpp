// Reading a number as "%f" reads it, correctly rounded to single precision by
// exact integer arithmetic.
#include "number_text.h"

#include "wide_integer.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t POSITIVE_INFINITY_BITS = 0x7F800000u;
constexpr uint32_t QUIET_NAN_BITS = 0x7FC00000u;
constexpr long EXPONENT_LIMIT = 100000; // far beyond any float; keeps the sums small

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the text at p..end starts with `word`, in any letter case.
bool startsWithWord(const char *p, const char *end, const char *word) {
    for (; *word != '\0'; ++p, ++word)
        if (p >= end || lower(*p) != *word)
            return false;
    return true;
}

// An optional exponent: the marker, an optional sign and at least one digit.
// Without digits nothing is consumed and the exponent is 0.
long readExponent(const char *&p, const char *end, char marker) {
    if (p >= end || lower(*p) != marker)
        return 0;
    const char *q = p + 1;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-'))
        negative = *q++ == '-';
    if (q >= end || !isDigit(*q))
        return 0;
    long exponent = 0;
    for (; q < end && isDigit(*q); ++q)
        if (exponent < EXPONENT_LIMIT)
            exponent = exponent * 10 + (*q - '0');
    p = q;
    return negative ? -exponent : exponent;
}

// The bits of the float nearest to numerator / denominator * 2^binaryExponent
// (numerator nonzero), ties to even, by long division one bit at a time.
// Both integers stay below 2^(WideInteger::BITS - 2) for the callers' bounds.
uint32_t nearestFloatBits(WideInteger numerator, WideInteger denominator, long binaryExponent) {
    const int alignment = denominator.bitLength() - numerator.bitLength();
    if (alignment > 0)
        numerator.shiftLeft(alignment);
    else
        denominator.shiftLeft(-alignment);
    long exponent = binaryExponent - alignment; // of the quotient's leading bit
    if (compare(numerator, denominator) < 0) {
        numerator.shiftLeft(1);
        --exponent;
    }
    if (exponent > 127)
        return POSITIVE_INFINITY_BITS;
    if (exponent < -150)
        return 0;

    // Significant bits that fit: 24 for a normal float, fewer for a subnormal.
    const int precision = exponent >= -126 ? 24 : static_cast<int>(exponent + 150);
    uint32_t significand = 0;
    for (int i = 0; i < precision; ++i) {
        uint32_t bit = 0;
        if (compare(numerator, denominator) >= 0) {
            numerator.subtract(denominator);
            bit = 1;
        }
        significand = significand << 1 | bit;
        numerator.shiftLeft(1);
    }
    const bool guard = compare(numerator, denominator) >= 0;
    if (guard)
        numerator.subtract(denominator);
    const bool sticky = !numerator.isZero();
    if (guard && (sticky || (significand & 1u) != 0))
        ++significand; // may carry into the next binade, which the encoding absorbs

    const uint32_t bits =
        precision == 24 ? (static_cast<uint32_t>(exponent + 127) << 23) + (significand - 0x800000u)
                        : significand;
    return bits >= POSITIVE_INFINITY_BITS ? POSITIVE_INFINITY_BITS : bits;
}

// Decimal digits, an optional point with more digits, an optional exponent;
// false when no digit is there.
bool readDecimal(const char *p, const char *end, uint32_t &bits) {
    WideInteger digits;
    int significantDigits = 0;
    long exponent = 0;
    bool anyDigit = false;
    const char *q = p;
    for (; q < end && isDigit(*q); ++q) {
        anyDigit = true;
        if (significantDigits > 0 || *q != '0') {
            digits.multiplyAdd(10, static_cast<uint32_t>(*q - '0'));
            ++significantDigits;
        }
    }
    if (q < end && *q == '.') {
        for (++q; q < end && isDigit(*q); ++q) {
            anyDigit = true;
            --exponent;
            if (significantDigits > 0 || *q != '0') {
                digits.multiplyAdd(10, static_cast<uint32_t>(*q - '0'));
                ++significantDigits;
            }
        }
    }
    if (!anyDigit)
        return false;
    exponent += readExponent(q, end, 'e');

    if (significantDigits == 0) {
        bits = 0;
        return true;
    }
    // value = digits * 10^exponent, with its leading digit at 10^order
    const long order = significantDigits - 1 + exponent;
    if (order >= 39) { // at least 10^39, beyond the largest float
        bits = POSITIVE_INFINITY_BITS;
        return true;
    }
    if (order < -46) { // below 10^-46, less than half the smallest subnormal
        bits = 0;
        return true;
    }
    // 10^e = 5^e * 2^e: the power of two goes to the binary exponent.
    WideInteger numerator = digits;
    WideInteger denominator(1);
    for (long i = 0; i < exponent; ++i)
        numerator.multiplyAdd(5, 0);
    for (long i = 0; i > exponent; --i)
        denominator.multiplyAdd(5, 0);
    bits = nearestFloatBits(numerator, denominator, exponent);
    return true;
}

// Hexadecimal digits after "0x", an optional point with more digits, an
// optional binary exponent. Without a digit, the number is the 0 of "0x".
void readHexadecimal(const char *p, const char *end, uint32_t &bits) {
    WideInteger digits;
    int significantBits = 0;
    long exponent = 0;
    bool anyDigit = false;
    const char *q = p + 2;
    for (; q < end && hexValue(*q) >= 0; ++q) {
        anyDigit = true;
        if (significantBits > 0 || *q != '0') {
            digits.multiplyAdd(16, static_cast<uint32_t>(hexValue(*q)));
            significantBits = digits.bitLength();
        }
    }
    if (q < end && *q == '.') {
        const char *fraction = q + 1;
        if (anyDigit || (fraction < end && hexValue(*fraction) >= 0)) {
            for (q = fraction; q < end && hexValue(*q) >= 0; ++q) {
                anyDigit = true;
                exponent -= 4;
                if (significantBits > 0 || *q != '0') {
                    digits.multiplyAdd(16, static_cast<uint32_t>(hexValue(*q)));
                    significantBits = digits.bitLength();
                }
            }
        }
    }
    if (!anyDigit) { // just the 0 of "0x"
        bits = 0;
        return;
    }
    exponent += readExponent(q, end, 'p');

    if (significantBits == 0) {
        bits = 0;
        return;
    }
    // value = digits * 2^exponent, with its leading bit at 2^order
    const long order = significantBits - 1 + exponent;
    if (order > 127) {
        bits = POSITIVE_INFINITY_BITS;
        return;
    }
    if (order < -150) {
        bits = 0;
        return;
    }
    bits = nearestFloatBits(digits, WideInteger(1), exponent);
}

float fromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

float parseNumberText(const char (&text)[NUMBER_TEXT_SIZE]) {
    const void *zero = std::memchr(text, '\0', NUMBER_TEXT_SIZE);
    const char *const end =
        zero != nullptr ? static_cast<const char *>(zero) : text + NUMBER_TEXT_SIZE;

    const char *p = text;
    while (p < end && isSpace(*p))
        ++p;
    uint32_t sign = 0;
    if (p < end && (*p == '+' || *p == '-'))
        sign = *p++ == '-' ? 0x80000000u : 0;

    uint32_t bits = 0;
    if (startsWithWord(p, end, "inf")) {
        bits = POSITIVE_INFINITY_BITS;
    } else if (startsWithWord(p, end, "nan")) {
        bits = QUIET_NAN_BITS;
    } else if (end - p >= 2 && p[0] == '0' && lower(p[1]) == 'x') {
        readHexadecimal(p, end, bits);
    } else if (!readDecimal(p, end, bits)) {
        return 0.0f; // no number at all: no sign either
    }
    return fromBits(bits | sign);
}
