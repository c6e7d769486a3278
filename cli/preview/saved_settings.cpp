/*
 * Picks where the settings are saved: an explicit name wins, otherwise the output's own path loses
 * its extension and gains a suffix that tells binary from text.
 */
#include "cli/preview/saved_settings.h"

#include "cli/output/output_target.h"

namespace cli::preview {

namespace {

// The path up to its file name ("" for a bare name, "out/" for "out/a.png").
std::string leadingFolders(const std::string &path) {
    return path.substr(0, path.size() - output::fileNameOf(path).size());
}

std::string stemOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A dot at position 0 stays, so "out/.png" keeps the stem ".png", while "out/a.b.png" gives
    // "a.b".
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

} // namespace

std::string savedSettingsPath(const std::string &named, const std::string &outputPath,
                              bool binary) {
    if (!named.empty())
        return named;
    if (outputPath.empty())
        return "";
    return leadingFolders(outputPath) + stemOf(outputPath) +
           (binary ? "-settings.bin" : "-settings.txt");
}

} // namespace cli::preview
