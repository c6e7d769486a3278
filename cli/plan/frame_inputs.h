// A frame's color and depth passes, decoded and checked against each other,
// and laid into the host's frame buffers.
#ifndef LENSMIST_CLI_PLAN_FRAME_INPUTS_H
#define LENSMIST_CLI_PLAN_FRAME_INPUTS_H

#include "cli/image/image_io.h"
#include "harness/frame_buffers.h"

#include <string>

namespace cli {

struct FrameInputs {
    cli::image::RgbaImage color;
    cli::image::DepthImage depth;
};

// Throws ToolError (input): an unreadable or unknown file, a depth file
// without the depth channel, color and depth of different sizes.
FrameInputs readFrameInputs(const std::string &colorPath, const std::string &depthPath,
                            const std::string &depthChannel);

// The color's red, green, blue and alpha planes and the depth plane.
void fillFrameBuffers(const FrameInputs &inputs, harness::FrameBuffers &frame);

} // namespace cli

#endif
