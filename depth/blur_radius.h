// The per-pixel rule of the depth-of-field pass: whether a depth is in focus
// and, if not, the radius of its box. Header-only so that the pass inlines it
// and the command-line tool's focus map uses the very same rule.
#ifndef LENSMIST_BLUR_RADIUS_H
#define LENSMIST_BLUR_RADIUS_H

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
inline int32_t blurRadius(const FocusRule &rule, double depth) {
    return static_cast<int32_t>(static_cast<double>(rule.blurAmount) * blurFactor(rule, depth));
}

#endif
