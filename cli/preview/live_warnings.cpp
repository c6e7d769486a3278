/*
 * Turns the panel's focus into the warnings of a render run and a count of sharp pixels. The count
 * is the costly part that is kept, for one rule at a time; the warning lines are built anew on
 * each report.
 */
#include "cli/preview/live_warnings.h"

#include "cli/preview/same_rule.h"

namespace cli::preview {

const char FEW_SHARP_ADVICE[] =
    "click what should be sharp (its surface stays in focus), Shift-click to widen the focus "
    "range, or raise Depth of focus area";

// Keeps a reference to `depth`, which must outlive this object; the summary is a copy.
LiveWarnings::LiveWarnings(const cli::image::DepthImage &depth,
                           const std::optional<DepthSummary> &summary)
    : depth_(depth), summary_(summary ? *summary : summarizeDepth(depth.depth)) {}

// The lock is held through the count, so a second caller with the same rule waits for the answer
// instead of counting again.
uint64_t LiveWarnings::sharpPixels(const FocusRule &rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!countedRule_ || !sameRule(*countedRule_, rule)) {
        counted_ = sharpPixelCount(rule, depth_.depth);
        countedRule_ = rule;
    }
    return counted_;
}

LiveReport LiveWarnings::report(const FocusView &focus) {
    LiveReport report;
    report.totalPixels = depth_.depth.size();
    report.sharpPixels = sharpPixels(focus.rule);

    harness::FilterSettings settings;
    settings.nearName = focus.nearName;
    settings.farName = focus.farName;
    settings.focusArea = focus.rule.focusArea;
    settings.blurAmount = focus.rule.blurAmount;
    FrameFocus frame;
    // An empty name stands for an object that was not found.
    frame.nearFound = !focus.nearName.empty();
    frame.farFound = !focus.farName.empty();
    frame.nearDepth = focus.rule.nearDepth;
    frame.farDepth = focus.rule.farDepth;

    RunWarnings warnings;
    noteFrameWarnings(warnings, settings, frame, summary_, std::nullopt);
    noteFewSharp(warnings, report.sharpPixels, report.totalPixels, FEW_SHARP_ADVICE, std::nullopt);
    report.warnings = warnings.lines();
    return report;
}

} // namespace cli::preview
