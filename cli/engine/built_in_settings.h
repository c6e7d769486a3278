// The settings an instance holds, found without a module file: the instance
// code of the module, compiled into the tool, creates the instance, loads a
// settings file into it and saves it back, exactly as the module would.
#ifndef LENSMIST_CLI_ENGINE_BUILT_IN_SETTINGS_H
#define LENSMIST_CLI_ENGINE_BUILT_IN_SETTINGS_H

#include "harness/settings_file.h"

#include <string>

namespace cli {

// A new instance's settings, or those it holds after loading the settings
// file at `path` (when not empty); with `start`, the instance holds those
// before it loads the file. Throws HostError for a missing or malformed file,
// as the module's loader does.
harness::FilterSettings builtInDefaults(const std::string &settingsPath,
                                        const harness::FilterSettings *start = nullptr);

// The same for settings file contents read before.
harness::FilterSettings builtInLoaded(const harness::SettingsFileContents &contents,
                                      const harness::FilterSettings *start = nullptr);

// What an instance holds once `settings` are loaded into it in the host's
// binary form (the focus area in single precision, the names cut to fit).
harness::FilterSettings builtInHeld(const harness::FilterSettings &settings);

} // namespace cli

#endif
