// Conversions between the instance's fields and the single-precision numbers
// of the settings streams, defined for every input. Each is one exact widening
// or one rounding of an exact value, so the x87's wider register exponent
// cannot show in them: a float widens exactly, a double narrows to float in a
// single rounding, and truncation to an integer is exact.
#ifndef LENSMIST_NUMBER_TEXT_NUMBER_CONVERSIONS_H
#define LENSMIST_NUMBER_TEXT_NUMBER_CONVERSIONS_H

#include <cstdint>

// Truncates toward zero. NaN gives 0; values beyond the 32-bit range give the
// nearest limit (infinities included).
int32_t truncateToInt32(float value);

// The low eight bits of an integer, as a signed byte.
int8_t lowByte(int32_t value);

// The nearest single-precision value, as IEEE 754 rounding gives it: values
// from halfway past the largest finite float on become infinite; NaN stays NaN
// with its sign.
float nearestSingle(double value);

#endif
