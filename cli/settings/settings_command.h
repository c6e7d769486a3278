// `lensmist settings show` and `lensmist settings write`: settings blocks as
// the host saves and loads them, read and made by the module itself.
#ifndef LENSMIST_CLI_SETTINGS_SETTINGS_COMMAND_H
#define LENSMIST_CLI_SETTINGS_SETTINGS_COMMAND_H

#include "cli/base/console.h"
#include "cli/output/output_target.h"
#include "cli/plan/module_choice.h"
#include "cli/plan/settings_reading.h"

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace cli {

struct SettingsShowRequest {
    std::string path;
    std::string modulePath; // empty: LENSMIST_MODULE, else the module beside the tool
};

struct SettingsWriteRequest {
    std::string path;
    bool text = false;
    std::optional<std::string> nearName;
    std::optional<std::string> farName;
    std::optional<double> focusArea;
    std::optional<int> blurAmount;
    std::string modulePath;
    bool force = false;
    bool noSync = false;
};

void addSettingsShowOptions(CLI::App &show, SettingsShowRequest &request);
void addSettingsWriteOptions(CLI::App &write, SettingsWriteRequest &request);

// The form and the five values the module reads from the file; warnings go
// to the console. Throws ToolError.
std::string showSettings(const SettingsShowRequest &request, Console &console);

// Writes the block through the module's saveInstance, from the module's own
// defaults and the options given, by the output rules ("-": standard output).
// Throws ToolError.
void writeSettings(const SettingsWriteRequest &request, Console &console);

// The file read by the module `module` names, as `show` reads it.
SettingsReading readSettingsThroughModule(const ModuleChoice &module, const std::string &path);

// `write` without its line of output, with the module `module` names (the
// request's modulePath aside); returns what the path named.
OutputKind writeSettingsThroughModule(const SettingsWriteRequest &request,
                                      const ModuleChoice &module);

} // namespace cli

#endif
