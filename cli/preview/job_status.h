// A Render or Save job of the preview as the page sees it.
#ifndef LENSMIST_CLI_PREVIEW_JOB_STATUS_H
#define LENSMIST_CLI_PREVIEW_JOB_STATUS_H

#include <cstdint>
#include <string>

namespace cli::preview {

enum class JobState { Idle, Running, Done, Cancelled, Failed };

struct JobStatus {
    JobState state = JobState::Idle;
    uint64_t serial = 0;       // counts finished jobs
    int32_t permille = 0;      // of the work done, 0 to 1000
    double secondsLeft = -1.0; // expected; negative while unknown
    std::string message;
    std::string path;
};

const char *jobStateName(JobState state);

} // namespace cli::preview

#endif
