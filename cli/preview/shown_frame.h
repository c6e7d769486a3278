// The frame of the preview's frames that the page shows: its files and times
// from the plan, its passes read.
#ifndef LENSMIST_CLI_PREVIEW_SHOWN_FRAME_H
#define LENSMIST_CLI_PREVIEW_SHOWN_FRAME_H

#include "cli/image/image_types.h"
#include "cli/plan/frame_inputs.h"
#include "cli/plan/frame_plan.h"

#include <cstddef>

namespace cli::preview {

struct ShownFrame {
    size_t index = 0; // among the preview's frames
    FrameJob job;
    FrameInputs inputs;
    cli::image::RgbaImage depthPicture;
};

} // namespace cli::preview

#endif
