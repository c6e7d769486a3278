// The frame of the preview's frames that the page shows: its files and times
// from the plan, its passes read.
#ifndef LENSMIST_CLI_PREVIEW_SHOWN_FRAME_H
#define LENSMIST_CLI_PREVIEW_SHOWN_FRAME_H

#include "cli/image/image_types.h"
#include "cli/plan/frame_inputs.h"
#include "cli/plan/frame_plan.h"
#include "cli/preview/live_warnings.h"
#include "cli/preview/surface_focus.h"

#include <cstddef>
#include <memory>

namespace cli::preview {

struct ShownFrame {
    size_t index = 0; // among the preview's frames
    FrameJob job;
    FrameInputs inputs;
    cli::image::RgbaImage depthPicture;
    cli::image::DepthPreviewScale depthScale; // of depthPicture
    SurfaceReach reach;                       // of a click on this frame
    std::unique_ptr<LiveWarnings> warnings;   // for its depth pass
};

} // namespace cli::preview

#endif
