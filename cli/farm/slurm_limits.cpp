/*
 * Reads the cluster's array limit out of the printed Slurm configuration and derives from it how
 * many frames each array task has to take.
 */
#include "cli/farm/slurm_limits.h"

#include "cli/farm/command_output.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace cli {

std::optional<long> maxArraySizeIn(const std::string &configuration) {
    static const std::regex line(R"((^|\n)MaxArraySize\s*=\s*(\d+))");
    std::smatch match;
    if (!std::regex_search(configuration, match, line))
        return std::nullopt;
    return std::strtol(match[2].str().c_str(), nullptr, 10);
}

std::optional<long> askMaxArraySize() {
    const CommandOutput run = runCapturing({"scontrol", "show", "config"}, true);
    if (run.startError != 0 || run.exitStatus != 0)
        return std::nullopt;
    return maxArraySizeIn(run.printed);
}

long smallestChunkFor(long frames, long maxArraySize) {
    if (maxArraySize < 1)
        return frames;
    // The division rounds up: 2500 frames with a limit of 1001 give 3500 / 1001 = 3, and 0 frames
    // still give 1.
    return std::max(1L, (frames + maxArraySize - 1) / maxArraySize);
}

} // namespace cli
