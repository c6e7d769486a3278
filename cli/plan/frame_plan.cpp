/*
 * Turns a render request into a list of jobs with their paths and times. The constructor parses
 * the frame range and the patterns once, so a bad one is refused before any job exists; jobs()
 * then fills in the frame numbers, or copies the plain paths for a still.
 */
#include "cli/plan/frame_plan.h"

#include "cli/base/tool_error.h"

namespace cli {

namespace {

FramePattern outputPattern(const std::string &path, const char *what) {
    FramePattern pattern(path);
    if (!pattern.hasFrameNumber())
        throw ToolError(EXIT_USAGE, std::string(what) + " \"" + path +
                                        "\" needs a frame number (#### or %04d) with --frames, "
                                        "or every frame would overwrite it");
    return pattern;
}

// An empty path means the extra output was not asked for, so it skips the frame number check.
std::optional<FramePattern> optionalOutputPattern(const std::string &path, const char *what) {
    if (path.empty())
        return std::nullopt;
    return outputPattern(path, what);
}

std::string expand(const std::optional<FramePattern> &pattern, int frame) {
    return pattern ? pattern->forFrame(frame) : std::string();
}

} // namespace

// The plan keeps a reference to the request, not a copy, so the request must outlive it. For a
// still, range_ and paths_ stay empty, and jobs() tells the two cases apart by range_.
FramePlan::FramePlan(const RenderRequest &request, bool anyOutput) : request_(request) {
    if (!request.frames)
        return;
    range_ = parseFrameRange(*request.frames);
    paths_.emplace(
        Paths{FramePattern(request.colorPath),
              FramePattern(request.depthPath.empty() ? request.colorPath : request.depthPath),
              anyOutput ? outputPattern(request.outputPath, "the output") : FramePattern(""),
              optionalOutputPattern(request.focusMapPath, "--focus-map"),
              optionalOutputPattern(request.contactSheetPath, "--contact-sheet")});
}

std::vector<FrameJob> FramePlan::jobs(const SceneDescription &scene) const {
    const RenderRequest &request = request_;
    std::vector<FrameJob> jobs;
    if (!range_) {
        FrameJob job{"the frame",
                     request.colorPath,
                     request.depthPath.empty() ? request.colorPath : request.depthPath,
                     request.outputPath,
                     request.focusMapPath,
                     request.contactSheetPath,
                     0.0,
                     0.0,
                     std::nullopt};
        // A single given time serves for both ends: --end 2 alone gives 2 to 2, --start 1 alone
        // gives 1 to 1.
        job.startTime = request.startTime.value_or(request.endTime.value_or(0.0));
        job.endTime = request.endTime.value_or(job.startTime);
        jobs.push_back(job);
        return jobs;
    }
    // Both ends of the range are included: 3 to 5 gives three jobs. Each starts and ends at the
    // same time.
    for (int frame = range_->first; frame <= range_->last; ++frame) {
        const double time = scene.frameTime(frame);
        jobs.push_back(FrameJob{"frame " + std::to_string(frame), paths_->color.forFrame(frame),
                                paths_->depth.forFrame(frame), paths_->output.forFrame(frame),
                                expand(paths_->focusMap, frame),
                                expand(paths_->contactSheet, frame), time, time, frame});
    }
    return jobs;
}

} // namespace cli
