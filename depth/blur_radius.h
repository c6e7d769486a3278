// The per-pixel rule of the depth-of-field pass: whether a depth is in focus
// and, if not, the radius of its box. Header-only so that the pass inlines it
// and the command-line tool's focus map uses the very same rule.
#ifndef LENSMIST_DEPTH_BLUR_RADIUS_H
#define LENSMIST_DEPTH_BLUR_RADIUS_H

#include <cstdint>

// One frame's focus: the near and far focus depths and the instance's ramp
// length (focusArea) and largest radius (blurAmount).
struct FocusRule {
    double nearDepth;
    double farDepth;
    double focusArea;
    int32_t blurAmount;
};

// In focus when depth >= nearDepth holds and depth > farDepth does not;
// a NaN depth is never in focus.
inline bool isInFocus(const FocusRule &rule, double depth) {
    return depth >= rule.nearDepth && !(depth > rule.farDepth);
}

// The blur factor of an out-of-focus depth, clamped to [0, 1]: NaN and
// negative values become 0, values of 1 or more (+inf included) become 1.
inline double blurFactor(const FocusRule &rule, double depth) {
    double t = depth >= rule.nearDepth ? (depth - rule.farDepth) / rule.focusArea
                                       : (rule.nearDepth - depth) / rule.focusArea;
    if (!(t >= 0.0))
        t = 0.0;
    else if (!(t < 1.0))
        t = 1.0;
    return t;
}

// The box radius of an out-of-focus depth: blurAmount * t truncated toward
// zero. With t in [0, 1] the product lies between 0 and blurAmount, so the
// conversion is always in range.
//
// On the x87 at 53-bit precision, as the module sets it, this rule gives what
// IEEE double arithmetic gives although the registers keep a wider exponent:
// comparisons do not round; a difference of a double and a float that falls
// below the normal range is exact in both; a quotient beyond the largest
// double stays finite but is clamped to 1 as +inf is; a quotient below the
// normal range (|t| < 2^-1022) makes blurAmount * t smaller than 1 for any
// 32-bit blurAmount, so r is 0 either way; everything else rounds to 53 bits
// as double does.
inline int32_t blurRadius(const FocusRule &rule, double depth) {
    return static_cast<int32_t>(static_cast<double>(rule.blurAmount) * blurFactor(rule, depth));
}

#endif
