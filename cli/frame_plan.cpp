/*
 * Turns a render request into jobs, each with its label, paths and times. The constructor parses
 * the range and the path patterns, so a bad output pattern fails before a job exists; jobs() then
 * either takes the paths as written or expands the patterns frame by frame. paths_ is filled
 * exactly when range_ is, and jobs() relies on that when it dereferences paths_.
 */
#include "frame_plan.h"

#include "tool_error.h"

namespace cli {

namespace {

FramePattern outputPattern(const std::string &path, const char *what) {
    FramePattern pattern(path);
    // An empty path passes, as it means that this output is not wanted. The input patterns do not
    // go through this check.
    if (!path.empty() && !pattern.hasFrameNumber())
        throw ToolError(EXIT_USAGE, std::string(what) + " \"" + path +
                                        "\" needs a frame number (#### or %04d) with --frames, "
                                        "or every frame would overwrite it");
    return pattern;
}

std::string expand(const FramePattern &pattern, int frame) {
    return pattern.text().empty() ? std::string() : pattern.forFrame(frame);
}

} // namespace

FramePlan::FramePlan(const RenderRequest &request) : request_(request) {
    if (!request.frames)
        return;
    range_ = parseFrameRange(*request.frames);
    paths_.emplace(
        Paths{FramePattern(request.colorPath),
              FramePattern(request.depthPath.empty() ? request.colorPath : request.depthPath),
              outputPattern(request.outputPath, "the output"),
              outputPattern(request.focusMapPath, "--focus-map"),
              outputPattern(request.contactSheetPath, "--contact-sheet")});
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
        // A missing time takes the value of the other: an end of 2.5 alone gives 2.5 to 2.5, a
        // start of 1 alone gives 1 to 1, and neither gives 0 to 0.
        job.startTime = request.startTime.value_or(request.endTime.value_or(0.0));
        job.endTime = request.endTime.value_or(job.startTime);
        jobs.push_back(job);
        return jobs;
    }
    // Both ends are included, so 3 to 5 gives three jobs, each starting and ending at its frame's
    // own time.
    for (int frame = range_->first; frame <= range_->last; ++frame) {
        const double time = scene.frameTime(frame);
        jobs.push_back(FrameJob{"frame " + std::to_string(frame), expand(paths_->color, frame),
                                expand(paths_->depth, frame), expand(paths_->output, frame),
                                expand(paths_->focusMap, frame),
                                expand(paths_->contactSheet, frame), time, time, frame});
    }
    return jobs;
}

} // namespace cli
