// What the cluster's Slurm allows a job array, asked before submitting.
#ifndef LENSMIST_CLI_FARM_SLURM_LIMITS_H
#define LENSMIST_CLI_FARM_SLURM_LIMITS_H

#include <optional>
#include <string>

namespace cli {

// MaxArraySize from the text of `scontrol show config`; nothing when absent.
std::optional<long> maxArraySizeIn(const std::string &configuration);

// Runs `scontrol show config` (no shell); nothing when it cannot run or
// does not say, so that sbatch itself decides.
std::optional<long> askMaxArraySize();

// The smallest chunk whose array indices for `frames` frames all stay below
// `maxArraySize` (indices run from 0 to maxArraySize - 1); at least 1.
long smallestChunkFor(long frames, long maxArraySize);

} // namespace cli

#endif
