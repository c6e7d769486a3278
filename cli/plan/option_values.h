// Checks of option values as CLI11 reads them: values that mean nothing (an
// empty number, a blur of 3.5) are refused while parsing, naming the option.
#ifndef LENSMIST_CLI_PLAN_OPTION_VALUES_H
#define LENSMIST_CLI_PLAN_OPTION_VALUES_H

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace cli {

// A number in the "C" locale; `unit` says what it measures ("a depth").
CLI::Validator numberValue(const char *unit);

// A whole number in digits within the range of int; "3.5" is refused rather
// than truncated. `what` says what it counts.
CLI::Validator wholeNumber(const char *what);

// --focus-area: a finite depth of 0 or more (-0 too is refused: the module
// would blur no pixel).
CLI::Validator focusAreaValue();

// --blur: a whole number of 0 or more, the largest box radius in pixels.
CLI::Validator blurValue();

// Any text but the empty one; `what` names what is expected ("a file name").
CLI::Validator notEmpty(const char *what);

// `--module FILE`, bound to `path` (empty when not given).
void addModuleOption(CLI::App &command, std::string &path);

// The long options of `app` ("--blur"), for suggestions.
std::vector<std::string> longOptionNames(const CLI::App &app);

// The closest of `candidates` to a misspelt `given` (at most two edits, or
// `given` a prefix of exactly one), or "".
std::string closestName(const std::string &given, const std::vector<std::string> &candidates);

} // namespace cli

#endif
