// A settings file read the way the host hands it to the module, and the
// values in it that the module treats in a way a user may not expect.
#ifndef LENSMIST_CLI_PLAN_SETTINGS_READING_H
#define LENSMIST_CLI_PLAN_SETTINGS_READING_H

#include "harness/filter_host.h"
#include "harness/settings_file.h"

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct SettingsReading {
    std::string path;
    harness::SettingsFileContents contents;
    harness::FilterSettings held; // what a new instance holds after its loadInstance
    bool restRead = true;         // false: the version was not 1, nothing more was read
};

// Loads the file into new instances of the host's module. Throws ToolError
// (input) for a file that is missing or not a settings file.
SettingsReading readSettingsWithModule(const harness::FilterHost &host, const std::string &path);

// The same with the instance code built into the tool, for a render without
// a module.
SettingsReading readSettingsBuiltIn(const std::string &path);

// Why the module would not take the file as a settings block (neither the
// binary block nor the text form), as "is not a ...", or nothing when it would.
std::optional<std::string> whyNotSettingsBlock(const std::string &path);

// Values the command line replaces, whose warnings would not apply.
struct ReplacedSettings {
    bool focusArea = false;
    bool blurAmount = false;
};

// Warnings, each naming the file: a version other than 1, a text value that
// is not a number, a NaN, infinite or negative focus area, a NaN or negative
// blur amount.
std::vector<std::string> settingsWarnings(const SettingsReading &reading,
                                          ReplacedSettings replaced = {});

// A number as the block holds it: the shortest text that reads back as the
// same single-precision value ("0.1", "4", "nan").
std::string singleText(double value);

} // namespace cli

#endif
