/*
 * Filters a shown frame with the direct engine and keeps the latest result for calls with the same
 * frame and rule.
 */
#include "cli/preview/live_frame.h"

#include "cli/engine/direct_engine.h"
#include "cli/preview/same_rule.h"

namespace cli::preview {

std::shared_ptr<const cli::image::RgbaImage>
LiveFrame::frame(std::shared_ptr<const ShownFrame> shown, const FocusRule &rule) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Compares frame pointers, not pixels; cachedFrom_ keeps its frame alive, so no new frame
        // can take that address.
        if (cachedFrom_ == shown && cachedRule_ && sameRule(*cachedRule_, rule))
            return cachedFrame_;
    }
    auto frame = std::make_shared<const cli::image::RgbaImage>(
        renderDirect(shown->inputs.color, shown->inputs.depth, rule, fields_, 0));
    std::lock_guard<std::mutex> lock(mutex_);
    cachedFrom_ = std::move(shown);
    cachedRule_ = rule;
    cachedFrame_ = frame;
    return frame;
}

} // namespace cli::preview
