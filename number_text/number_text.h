// The text form of the numbers in the settings streams: " %f" of a
// single-precision value widened to double, and its reading back as "%f"
// reads it. Both are exact, computed by the module itself, and so give the
// same bytes on every platform and under every process locale (the decimal
// point is always a full stop).
#ifndef LENSMIST_NUMBER_TEXT_NUMBER_TEXT_H
#define LENSMIST_NUMBER_TEXT_NUMBER_TEXT_H

#include "host/settings_block.h"

// Bytes of a number's text, its zero byte included, in both directions: one
// text read of the settings streams. The longest finite value, -FLT_MAX,
// takes 48 characters.
constexpr int NUMBER_TEXT_SIZE = SETTINGS_NUMBER_TEXT_BYTES;

// Writes a space, a minus sign when the sign bit is set, the integer digits,
// a point and six decimals (the exact value rounded to nearest, ties to
// even), then a zero byte. Infinities and NaN give " inf", " -inf", " nan"
// and " -nan". Returns the length without the zero byte.
int formatNumberText(float value, char (&text)[NUMBER_TEXT_SIZE]);

// Reads the number at the start of the text, up to its first zero byte and
// never past its NUMBER_TEXT_SIZE bytes. Accepts what "%f" accepts: leading
// white space, a sign, decimal digits with an optional point and exponent, a
// hexadecimal number after 0x with an optional binary exponent (p), and inf,
// infinity, nan or nan(...) in any letter case. The longest prefix that forms
// a number is used, rounded to the nearest single-precision value (ties to
// even). Results: text that starts with no number gives +0.0; a value too
// large gives an infinity and one too small gives zero, each with its sign;
// NaN is the quiet NaN with the sign given (a payload in nan(...) is ignored).
float parseNumberText(const char (&text)[NUMBER_TEXT_SIZE]);

#endif
