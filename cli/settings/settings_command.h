// `lensmist settings show` and `lensmist settings write`: settings blocks as
// the host saves and loads them, read and made by the module itself.
#ifndef LENSMIST_CLI_SETTINGS_SETTINGS_COMMAND_H
#define LENSMIST_CLI_SETTINGS_SETTINGS_COMMAND_H

#include "cli/base/console.h"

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
};

void addSettingsShowOptions(CLI::App &show, SettingsShowRequest &request);
void addSettingsWriteOptions(CLI::App &write, SettingsWriteRequest &request);

// The form and the five values the module reads from the file; warnings go
// to the console. Throws ToolError.
std::string showSettings(const SettingsShowRequest &request, Console &console);

// Writes the block through the module's saveInstance, from the module's own
// defaults and the options given. Throws ToolError.
void writeSettings(const SettingsWriteRequest &request, Console &console);

} // namespace cli

#endif
