/*
 * Checks a focus area given as a number or as text with one validator: the number is first printed
 * with up to 9 significant digits, so both ways end in the same refusal.
 */
#include "cli/plan/focus_area_value.h"

#include "cli/plan/option_values.h"

#include <cstdio>
#include <cstdlib>

namespace cli {

std::string focusAreaValueError(double value, const std::string &name) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    double read = 0.0;
    return focusAreaTextError(text, name, read);
}

std::string focusAreaTextError(const std::string &text, const std::string &name, double &value) {
    std::string checked = text;
    const std::string refused = focusAreaValue()(checked);
    if (!refused.empty())
        return name + ": " + refused;
    value = std::strtod(text.c_str(), nullptr);
    return "";
}

} // namespace cli
