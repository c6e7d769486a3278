// What a preview works on, from its command line.
#ifndef LENSMIST_CLI_PREVIEW_PREVIEW_OPTIONS_H
#define LENSMIST_CLI_PREVIEW_PREVIEW_OPTIONS_H

#include <string>

namespace cli::preview {

struct PreviewOptions {
    std::string colorPath;
    std::string depthPath; // the color file itself when one file holds both
    std::string depthChannel;
    std::string scenePath;
    std::string settingsPath;    // read once at the start; empty: the module's defaults
    std::string outputPath;      // Render writes here; empty: no Render
    std::string settingsOutPath; // Save settings writes here; empty: beside the output
    std::string modulePath;
    bool fields = false;
    double startTime = 0.0;
    double endTime = 0.0;
};

// Where Save settings writes that form: --save-settings, else NAME-settings.bin
// or NAME-settings.txt beside the output; empty when there is neither.
std::string savedSettingsPath(const PreviewOptions &options, bool binary);

} // namespace cli::preview

#endif
