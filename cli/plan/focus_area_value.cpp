#include "cli/plan/focus_area_value.h"

#include "cli/plan/option_values.h"

#include <cmath>
#include <cstdlib>

namespace cli {

std::string focusAreaValueError(double value, const std::string &name) {
    if (!std::isfinite(value))
        return name + " must be a finite number";
    if (std::signbit(value))
        return name + " must be 0 or more (a depth; a negative one would blur no pixel)";
    return "";
}

std::string focusAreaTextError(const std::string &text, const std::string &name, double &value) {
    std::string checked = text;
    const std::string refused = numberValue("a depth")(checked);
    if (!refused.empty())
        return name + ": " + refused;
    const double read = std::strtod(text.c_str(), nullptr);
    std::string error = focusAreaValueError(read, name);
    if (error.empty())
        value = read;
    return error;
}

} // namespace cli
