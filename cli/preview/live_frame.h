// The live frame: the shown frame as the module would filter it with the
// panel's settings, from the direct engine, kept until the settings or the
// frame change.
#ifndef LENSMIST_CLI_PREVIEW_LIVE_FRAME_H
#define LENSMIST_CLI_PREVIEW_LIVE_FRAME_H

#include "cli/preview/shown_frame.h"
#include "depth/blur_radius.h"

#include <memory>
#include <mutex>
#include <optional>

namespace cli::preview {

class LiveFrame {
public:
    explicit LiveFrame(bool fields) : fields_(fields) {}

    // Shared, not copied: the server sends it while later changes render.
    std::shared_ptr<const cli::image::RgbaImage> frame(std::shared_ptr<const ShownFrame> shown,
                                                       const FocusRule &rule);

private:
    const bool fields_;
    std::mutex mutex_;
    std::shared_ptr<const ShownFrame> cachedFrom_;
    std::optional<FocusRule> cachedRule_;
    std::shared_ptr<const cli::image::RgbaImage> cachedFrame_;
};

} // namespace cli::preview

#endif
