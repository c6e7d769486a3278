/*
 * Gives each job state a fixed lower-case word.
 */
#include "cli/preview/job_status.h"

namespace cli::preview {

const char *jobStateName(JobState state) {
    switch (state) {
    case JobState::Idle:
        return "idle";
    case JobState::Running:
        return "running";
    case JobState::Done:
        return "done";
    case JobState::Cancelled:
        return "cancelled";
    case JobState::Failed:
        return "failed";
    }
    // Only a value outside the enumerators gets here; it reads as idle.
    return "idle";
}

} // namespace cli::preview
