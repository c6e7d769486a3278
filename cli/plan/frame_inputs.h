// A frame's color and depth passes, decoded and checked against each other,
// and laid into the host's frame buffers.
#ifndef LENSMIST_CLI_PLAN_FRAME_INPUTS_H
#define LENSMIST_CLI_PLAN_FRAME_INPUTS_H

#include "cli/image/image_io.h"
#include "cli/plan/image_options.h"
#include "cli/plan/run_warnings.h"
#include "harness/frame_buffers.h"

#include <optional>
#include <string>

namespace cli {

struct FrameInputs {
    cli::image::RgbaImage color;
    cli::image::DepthImage depth; // distances from the camera
    // Of the depth's values as the file holds them; none for passes given as
    // distances in memory (summarizeDepth of the depth then).
    std::optional<DepthSummary> depthSummary;
};

// Throws ToolError (input): an unreadable or unknown file, a depth file
// without the depth channel, color and depth of different sizes, integer
// depth samples that are not read as a depth map. Color goes through the
// conventions' color space conversion when there is one; depth is turned into
// distances by their depth convention (by default, `depth.Z` as 1/distance).
FrameInputs readFrameInputs(const std::string &colorPath, const std::string &depthPath,
                            const std::string &depthChannel,
                            const ImageConventions &conventions = {});

// A depth pass's values turned into distances, in place: by the conventions'
// depth convention, or without --depth-kind `depth.Z` as 1/distance (the
// summary's note says so). Throws ToolError (input) for integer samples not
// read as a depth map. The summary holds the values as they were.
DepthSummary toDistances(cli::image::DepthImage &depth, const std::string &depthPath,
                         const ImageConventions &conventions = {});

// A depth file alone, read and turned into distances as readFrameInputs does.
cli::image::DepthImage readDepthPass(const std::string &path, const std::string &channel,
                                     const ImageConventions &conventions = {});

// The color's red, green, blue and alpha planes and the depth plane.
void fillFrameBuffers(const FrameInputs &inputs, harness::FrameBuffers &frame);

} // namespace cli

#endif
