#include "frame_plan.h"

#include "frame_pattern.h"

namespace cli {

namespace {

std::string expand(const std::string &path, int frame) {
    return path.empty() ? path : FramePattern(path).forFrame(frame);
}

} // namespace

std::vector<FrameJob> planFrames(const RenderRequest &request, const SceneDescription &scene) {
    const std::string &depthPath =
        request.depthPath.empty() ? request.colorPath : request.depthPath;
    std::vector<FrameJob> jobs;
    if (!request.frames) {
        FrameJob job{"the frame",          request.colorPath,        depthPath, request.outputPath,
                     request.focusMapPath, request.contactSheetPath, 0.0,       0.0,
                     std::nullopt};
        job.startTime = request.startTime.value_or(request.endTime.value_or(0.0));
        job.endTime = request.endTime.value_or(job.startTime);
        jobs.push_back(job);
        return jobs;
    }
    const FrameRange range = parseFrameRange(*request.frames);
    for (int frame = range.first; frame <= range.last; ++frame) {
        const double time = scene.frameTime(frame);
        jobs.push_back(FrameJob{"frame " + std::to_string(frame), expand(request.colorPath, frame),
                                expand(depthPath, frame), expand(request.outputPath, frame),
                                expand(request.focusMapPath, frame),
                                expand(request.contactSheetPath, frame), time, time, frame});
    }
    return jobs;
}

} // namespace cli
