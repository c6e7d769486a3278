// The checks of a focus area that `lensmist render --focus-area` makes, for
// wherever else a person types one.
#ifndef LENSMIST_CLI_PLAN_FOCUS_AREA_VALUE_H
#define LENSMIST_CLI_PLAN_FOCUS_AREA_VALUE_H

#include <string>

namespace cli {

// Why `value` cannot be a focus area, naming it `name` ("--focus-area"); ""
// when it can.
std::string focusAreaValueError(double value, const std::string &name);

// The same for a typed `text`, which must read as a number; sets `value`
// when it does.
std::string focusAreaTextError(const std::string &text, const std::string &name, double &value);

} // namespace cli

#endif
