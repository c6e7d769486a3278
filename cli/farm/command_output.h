// A Slurm command run without a shell, its standard output captured.
#ifndef LENSMIST_CLI_FARM_COMMAND_OUTPUT_H
#define LENSMIST_CLI_FARM_COMMAND_OUTPUT_H

#include <string>
#include <vector>

namespace cli {

struct CommandOutput {
    int startError = 0;  // errno when the command could not be started
    int exitStatus = -1; // its exit status; -1 when a signal ended it
    std::string printed; // its standard output
};

// Runs `words` (the first found on PATH). `quiet` gives the command /dev/null
// for its standard input and error; otherwise they are the tool's own.
CommandOutput runCapturing(std::vector<std::string> words, bool quiet);

} // namespace cli

#endif
