// The batch script of `lensmist farm submit`: a Slurm job array in which each
// task renders one chunk of the frames.
#ifndef LENSMIST_CLI_FARM_FARM_SCRIPT_H
#define LENSMIST_CLI_FARM_FARM_SCRIPT_H

#include "cli/base/frame_pattern.h"

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct FarmJob {
    FrameRange frames{};
    int chunk = 1;                   // frames per task
    std::vector<int> tasks;          // array indices to run: chunk 0 holds the first frames
    std::optional<int> coresPerTask; // asked of Slurm; each task renders that many frames at once
    std::string partition;           // empty: the cluster's default
    std::string folder;              // where every task runs, so relative paths hold
    std::string toolPath;
    // `lensmist render` arguments, without --frames and -j, which each task sets.
    std::vector<std::string> renderArguments;
};

// Array indices for sbatch: {0,1,2,5} -> "0-2,5".
std::string arrayIndices(const std::vector<int> &tasks);

// Throws ToolError (usage) unless `partition` is a list of Slurm partition
// names: letters, digits, '_', '-' and '.', separated by commas.
void checkPartition(const std::string &partition);

// A POSIX sh script with #SBATCH lines; each task finds its frames from
// SLURM_ARRAY_TASK_ID, takes -j from SLURM_CPUS_PER_TASK (1 when Slurm does
// not set it), and leaves out the frames already written, so that a task that
// is requeued or submitted again finishes only what is missing.
std::string farmScript(const FarmJob &job);

} // namespace cli

#endif
