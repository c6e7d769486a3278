/*
 * Picks the depth channel out of a list of channel names by trying name rules in order of
 * preference, and supplies the text that tells users which names are tried.
 */
#include "cli/image/depth_channels.h"

#include <algorithm>
#include <functional>

namespace cli::image::detail {
namespace {

bool endsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

std::string usualDepthChannel(const std::vector<std::string> &names) {
    const std::function<bool(const std::string &)> rules[] = {
        [](const std::string &name) { return name == "Z"; },
        [](const std::string &name) { return name == "Depth.Z" || endsWith(name, ".Depth.Z"); },
        [](const std::string &name) { return name == "depth.Z"; },
        [](const std::string &name) { return name == "depth.z"; },
    };
    // The rules form the outer loop, so a better rule beats an earlier name: {"depth.z", "Z"}
    // gives "Z". Among names that fit the same rule, the first listed wins.
    for (const auto &rule : rules) {
        const auto found = std::find_if(names.begin(), names.end(), rule);
        if (found != names.end())
            return *found;
    }
    return "";
}

const char *usualDepthChannelsText() {
    return "Z, a layer <name>.Depth.Z, Depth.Z, depth.Z or depth.z";
}

} // namespace cli::image::detail
