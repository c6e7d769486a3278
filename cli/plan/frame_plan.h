// The frames of one render: which files each reads and writes, and its times.
#ifndef LENSMIST_CLI_PLAN_FRAME_PLAN_H
#define LENSMIST_CLI_PLAN_FRAME_PLAN_H

#include "cli/base/frame_pattern.h"
#include "cli/plan/render_request.h"
#include "cli/scene/scene_file.h"

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct FrameJob {
    std::string label; // "frame 7", or "the frame" for a still
    std::string colorPath;
    std::string depthPath;
    std::string outputPath;
    std::string focusMapPath;     // empty: none
    std::string contactSheetPath; // empty: none
    double startTime = 0.0;
    double endTime = 0.0;
    std::optional<int> frame; // the frame number; nothing for a still
};

// The request's frame range and path patterns, parsed once. A missing depth
// path means the color file holds the depth too.
class FramePlan {
public:
    // Throws ToolError (usage) for a bad range or pattern, and for an output
    // path of a sequence without a frame number; with `anyOutput` false, an
    // empty output path means that nothing is written.
    explicit FramePlan(const RenderRequest &request, bool anyOutput = true);

    // One job for a still (times from --start and --end, 0 when not given), one
    // per frame of --frames (times from the scene's frame rate).
    std::vector<FrameJob> jobs(const SceneDescription &scene) const;

private:
    struct Paths {
        FramePattern color, depth, output;
        std::optional<FramePattern> focusMap, contactSheet; // nothing: not asked for
    };
    const RenderRequest &request_;
    std::optional<FrameRange> range_;
    std::optional<Paths> paths_;
};

} // namespace cli

#endif
