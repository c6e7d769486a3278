// The live frame: the frame as the module would filter it with the panel's
// settings, from the direct engine, kept until the settings change.
#ifndef LENSMIST_CLI_PREVIEW_LIVE_FRAME_H
#define LENSMIST_CLI_PREVIEW_LIVE_FRAME_H

#include "cli/plan/frame_inputs.h"
#include "depth/blur_radius.h"

#include <memory>
#include <mutex>
#include <optional>

namespace cli::preview {

class LiveFrame {
public:
    // `inputs` must outlive it.
    LiveFrame(const FrameInputs &inputs, bool fields) : inputs_(inputs), fields_(fields) {}

    // Shared, not copied: the server sends it while later changes render.
    std::shared_ptr<const cli::image::RgbaImage> frame(const FocusRule &rule);

private:
    const FrameInputs &inputs_;
    bool fields_;
    std::mutex mutex_;
    std::optional<FocusRule> cachedRule_;
    std::shared_ptr<const cli::image::RgbaImage> cachedFrame_;
};

} // namespace cli::preview

#endif
