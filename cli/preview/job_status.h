// A Render or Save job of the preview as the page sees it.
#ifndef LENSMIST_CLI_PREVIEW_JOB_STATUS_H
#define LENSMIST_CLI_PREVIEW_JOB_STATUS_H

#include <cstdint>
#include <string>

namespace cli::preview {

enum class JobState { Idle, Running, Done, Cancelled, Failed };

struct JobStatus {
    JobState state = JobState::Idle;
    uint64_t serial = 0; // counts finished jobs
    int64_t steps = 0;   // progress steps the module reported
    int32_t total = 0;   // steps it announced
    std::string message;
    std::string path;
};

const char *jobStateName(JobState state);

} // namespace cli::preview

#endif
