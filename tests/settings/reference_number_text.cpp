/*
 * Gives the tests a second opinion on float text, with formatting and reading both left to the
 * standard library's exact conversions. Reading goes in steps: white space, one sign, the choice
 * between hexadecimal and decimal, then the unsigned number, with the sign put back last. The
 * helpers cover the places where from_chars and strtof differ: the "0x" prefix, a malformed binary
 * exponent, and values out of range, for which from_chars gives an error instead of infinity or
 * zero.
 */
#include "reference_number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace settings_tests {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// For a number from_chars found out of range: whether it overflowed. Such
// values lie above 2^128 or below 2^-149, so the leading digit's position
// decides.
bool exceedsOne(const char *first, const char *last, bool hex) {
    // Bounds the digit counts and the exponent so that a very long text cannot overflow a 32-bit
    // long: the exponent stays below 1000000000 and four times the order within 400000000.
    constexpr long cap = 100000000;
    const auto isDigit = [hex](char c) { return hex ? isHexDigit(c) : isDecimalDigit(c); };
    const char *p = first;
    while (p < last && *p == '0')
        ++p;
    const char *const integerDigits = p;
    while (p < last && isDigit(*p))
        ++p;
    // The power of the leading nonzero digit: 3 for "1000", and -3 for "0.001", which starts at -1
    // and loses one for each of two zeros.
    long order = -1;
    if (p > integerDigits) {
        order = (p - integerDigits < cap ? p - integerDigits : cap) - 1;
    } else if (p < last && *p == '.') {
        for (++p; p < last && *p == '0'; ++p)
            if (order > -cap)
                --order;
    }
    if (p < last && *p == '.')
        ++p;
    while (p < last && isDigit(*p))
        ++p;
    long exponent = 0;
    if (p < last && (hex ? (*p == 'p' || *p == 'P') : (*p == 'e' || *p == 'E'))) {
        ++p;
        bool negative = false;
        if (p < last && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        for (; p < last && isDecimalDigit(*p); ++p)
            if (exponent < cap)
                exponent = exponent * 10 + (*p - '0');
        if (negative)
            exponent = -exponent;
    }
    // A hexadecimal digit is worth four binary places, and a "p" exponent counts binary ones.
    // "1e-50" gives 0 - 50, so it underflowed; "1p128" gives 0 + 128, so it overflowed.
    return (hex ? order * 4 : order) + exponent >= 0;
}

// The end of a hexadecimal number: libstdc++'s from_chars takes "p+-3" as an
// exponent, which strtof does not, so the range ends before such a "p".
const char *hexNumberEnd(const char *p, const char *last) {
    while (p < last && isHexDigit(*p))
        ++p;
    if (p < last && *p == '.')
        for (++p; p < last && isHexDigit(*p); ++p) {
        }
    if (p < last && (*p == 'p' || *p == 'P')) {
        const char *q = p + 1;
        if (q < last && (*q == '+' || *q == '-'))
            ++q;
        if (q >= last || !isDecimalDigit(*q))
            return p;
        while (q < last && isDecimalDigit(*q))
            ++q;
        return q;
    }
    return p;
}

bool parseMagnitude(const char *first, const char *last, bool hex, float &magnitude) {
    if (hex)
        last = hexNumberEnd(first, last);
    float value = 0.0f;
    const std::from_chars_result result = std::from_chars(
        first, last, value, hex ? std::chars_format::hex : std::chars_format::general);
    // from_chars leaves value untouched here, so the result has to come from the text it matched,
    // which ends at result.ptr.
    if (result.ec == std::errc::result_out_of_range)
        magnitude =
            exceedsOne(first, result.ptr, hex) ? std::numeric_limits<float>::infinity() : 0.0f;
    else if (result.ec == std::errc())
        magnitude = value;
    else
        return false;
    return true;
}

} // namespace

std::string referenceNumberText(float value) {
    // The longest text is a space, a minus, 39 digits, the point and six decimals, 48 characters
    // in all.
    char text[64];
    text[0] = ' ';
    const std::to_chars_result result = std::to_chars(
        text + 1, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

float referenceParse(const std::string &input) {
    const char *text = input.c_str();
    const char *const end = text + std::strlen(text);
    const char *p = text;
    while (p < end && isSpace(*p))
        ++p;
    bool negative = false;
    // The sign is taken here because from_chars does not accept a plus.
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';

    float magnitude = 0.0f;
    bool matched = false;
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char *digits = p + 2;
        const bool hasDigit =
            digits < end &&
            (isHexDigit(*digits) || (*digits == '.' && digits + 1 < end && isHexDigit(digits[1])));
        // The "0" of a bare "0x" is already a number, so "-0x" yields -0.0, while "-" alone
        // matches nothing and yields +0.0.
        matched = true;
        if (hasDigit && !parseMagnitude(digits, end, true, magnitude))
            magnitude = 0.0f;
    } else if (p < end && *p != '+' && *p != '-') {
        matched = parseMagnitude(p, end, false, magnitude);
    }
    if (!matched)
        return 0.0f;
    // Replaces whatever NaN was read by one fixed positive NaN, so that only the sign in the text
    // decides the sign of the result.
    if (std::isnan(magnitude))
        magnitude = std::numeric_limits<float>::quiet_NaN();
    return negative ? -magnitude : magnitude;
}

} // namespace settings_tests
