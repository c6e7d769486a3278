// An independent reference for the module's number text, built on the
// standard library's exact conversions (std::to_chars, std::from_chars). The
// module computes its own; these decide what it must give.
#ifndef LENSMIST_TESTS_SETTINGS_REFERENCE_NUMBER_TEXT_H
#define LENSMIST_TESTS_SETTINGS_REFERENCE_NUMBER_TEXT_H

#include <string>

namespace settings_tests {

// " %f" of the value widened to double, as glibc prints it in the "C" locale.
std::string referenceNumberText(float value);

// "%f" of the text up to its first zero byte, as glibc's strtof reads it;
// +0.0 where no number starts.
float referenceParse(const std::string &text);

} // namespace settings_tests

#endif
