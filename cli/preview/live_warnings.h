// The warnings `lensmist render` would give for the panel's values, kept up to
// date for the page: computed again only when the focus rule changes.
#ifndef LENSMIST_CLI_PREVIEW_LIVE_WARNINGS_H
#define LENSMIST_CLI_PREVIEW_LIVE_WARNINGS_H

#include "cli/image/image_io.h"
#include "cli/plan/run_warnings.h"
#include "depth/blur_radius.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cli::preview {

// What the page says to do about a frame where hardly anything stays sharp.
extern const char FEW_SHARP_ADVICE[];

struct FocusView {
    std::string nearName, farName; // host names; empty when a list shows none
    FocusRule rule{};
};

struct LiveReport {
    std::vector<std::string> warnings;
    uint64_t sharpPixels = 0;
    uint64_t totalPixels = 0;
};

class LiveWarnings {
public:
    // `summary`: of the depth's values as the file holds them, so that the
    // warnings speak in its convention; none: of `depth` itself.
    LiveWarnings(const cli::image::DepthImage &depth,
                 const std::optional<DepthSummary> &summary = std::nullopt);

    LiveReport report(const FocusView &focus);
    // Pixels that stay sharp under `rule`; the last answer is kept.
    uint64_t sharpPixels(const FocusRule &rule);

private:
    const cli::image::DepthImage &depth_;
    const DepthSummary summary_;
    std::mutex mutex_;
    std::optional<FocusRule> countedRule_;
    uint64_t counted_ = 0;
};

} // namespace cli::preview

#endif
