// Where the preview's Save settings writes.
#ifndef LENSMIST_CLI_PREVIEW_SAVED_SETTINGS_H
#define LENSMIST_CLI_PREVIEW_SAVED_SETTINGS_H

#include <string>

namespace cli::preview {

// `named` (--save-settings) when given, else NAME-settings.bin or
// NAME-settings.txt beside `outputPath`; empty when there is neither.
std::string savedSettingsPath(const std::string &named, const std::string &outputPath, bool binary);

} // namespace cli::preview

#endif
