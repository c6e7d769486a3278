/*
 * Builds the text of the batch script from a FarmJob: the #SBATCH lines, a guard on the task
 * number, the frame arithmetic, and the call of lensmist. What is known when submitting is written
 * in as fixed text, while the task number and the cores stay shell variables that each task reads
 * when it runs.
 */
#include "cli/farm/farm_script.h"

#include "cli/base/shell_words.h"
#include "cli/base/tool_error.h"
#include "cli/plan/written_frames.h"

#include <cctype>

namespace cli {

std::string arrayIndices(const std::vector<int> &tasks) {
    return frameRuns(tasks, ",");
}

void checkPartition(const std::string &partition) {
    // False at the start and after each comma, so an empty list, "a,,b" and "a," all end with it
    // false and reach the throw below.
    bool nameStarted = false;
    for (const char c : partition) {
        if (c == ',') {
            if (!nameStarted)
                break;
            nameStarted = false;
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
            throw ToolError(EXIT_USAGE, "--partition \"" + partition +
                                            "\": a partition name holds letters, digits, '_', "
                                            "'-' and '.' (several are separated by commas)");
        nameStarted = true;
    }
    if (!nameStarted)
        throw ToolError(EXIT_USAGE, "--partition \"" + partition +
                                        "\": expected a partition name, or names separated by "
                                        "commas");
}

std::string farmScript(const FarmJob &job) {
    const FrameRange &frames = job.frames;
    const std::string first = std::to_string(frames.first);
    const std::string last = std::to_string(frames.last);
    std::string script = "#!/bin/sh\n";
    script += "# lensmist on Slurm: frames " + first + "-" + last + ", " +
              std::to_string(job.chunk) + (job.chunk == 1 ? " frame" : " frames") +
              " per task (written by 'lensmist farm submit')\n";
    script += "#SBATCH --job-name=lensmist\n";
    // A requeued task adds to its log instead of replacing what the first run said.
    script += "#SBATCH --open-mode=append\n";
    script += "#SBATCH --array=" + arrayIndices(job.tasks) + "\n";
    if (job.coresPerTask)
        script += "#SBATCH --cpus-per-task=" + std::to_string(*job.coresPerTask) + "\n";
    if (!job.partition.empty())
        script += "#SBATCH --partition=" + job.partition + "\n";
    // sbatch stops looking for #SBATCH lines at the first command, so all of them must be added
    // above this point.
    script += "\n"
              "case \"${SLURM_ARRAY_TASK_ID:-}\" in\n"
              "'' | *[!0-9]*)\n"
              "    echo 'lensmist farm: SLURM_ARRAY_TASK_ID is not a task number; submit this "
              "script with sbatch' >&2\n"
              "    exit 2\n"
              "    ;;\n"
              "esac\n";
    // For frames 101-110 in chunks of 4, task 2 gets first = 101 + 2 * 4 = 109 and last = 112,
    // which the script then lowers to 110.
    script +=
        "first=$((" + first + " + SLURM_ARRAY_TASK_ID * " + std::to_string(job.chunk) + "))\n";
    script += "last=$((first + " + std::to_string(job.chunk - 1) + "))\n";
    script += "if [ \"$last\" -gt " + last + " ]; then last=" + last + "; fi\n";
    script += "cores=\"${SLURM_CPUS_PER_TASK:-1}\"\n\n";
    script += "cd " + shellQuoted(job.folder) + " || exit 3\n";
    // exec puts lensmist in the shell's place, so its exit code becomes the task's.
    script += "exec " + shellQuoted(job.toolPath) +
              " render --skip-existing --frames \"$first-$last\" -j \"$cores\"";
    for (const std::string &argument : job.renderArguments)
        script += " \\\n    " + shellQuoted(argument);
    script += "\n";
    return script;
}

} // namespace cli
