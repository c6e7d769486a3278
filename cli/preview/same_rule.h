// Whether two focus rules are the same bit for bit (a NaN focus area is the
// same rule as itself), for results kept until the rule changes.
#ifndef LENSMIST_CLI_PREVIEW_SAME_RULE_H
#define LENSMIST_CLI_PREVIEW_SAME_RULE_H

#include "depth/blur_radius.h"

#include <cstring>

namespace cli::preview {

inline bool sameRule(const FocusRule &a, const FocusRule &b) {
    return std::memcmp(&a.nearDepth, &b.nearDepth, sizeof a.nearDepth) == 0 &&
           std::memcmp(&a.farDepth, &b.farDepth, sizeof a.farDepth) == 0 &&
           std::memcmp(&a.focusArea, &b.focusArea, sizeof a.focusArea) == 0 &&
           a.blurAmount == b.blurAmount;
}

} // namespace cli::preview

#endif
