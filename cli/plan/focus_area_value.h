// The focus area as `lensmist render --focus-area` takes it, for wherever
// else a person gives one: refused in the option's words, `name` in place of
// the option.
#ifndef LENSMIST_CLI_PLAN_FOCUS_AREA_VALUE_H
#define LENSMIST_CLI_PLAN_FOCUS_AREA_VALUE_H

#include <string>

namespace cli {

// Why `value` (from a settings block, say) cannot be a focus area; "" when it can.
std::string focusAreaValueError(double value, const std::string &name);

// The same for a typed `text`; sets `value` when it is taken.
std::string focusAreaTextError(const std::string &text, const std::string &name, double &value);

} // namespace cli

#endif
