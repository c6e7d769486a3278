/*
 * Builds the report line of each figure as soon as it is added and prints the lines in the order
 * they came. time() and ratio() decide on the spot whether the figure meets its target; print()
 * only gathers the names of those that did not into the closing summary.
 */
#include "target_table.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

// All three values are passed whatever the pattern holds, since printf ignores arguments left
// over; each conversion in it must take a double.
std::string format(const char *pattern, double a, double b, double c) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

std::string secondsText(double seconds) {
    char text[32];
    if (seconds < 1.0)
        std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

} // namespace

void TargetTable::time(const std::string &name, double seconds, double target, double bound) {
    std::string text = name;
    // max() keeps resize() from cutting a name longer than 46 characters: such a name pushes the
    // later columns right instead.
    text.resize(std::max<size_t>(text.size(), 46), ' ');
    text += secondsText(seconds);
    text.resize(std::max<size_t>(text.size(), 58), ' ');
    text += "target " + secondsText(target);
    text += format("  %.2f of the target", seconds / target, 0, 0);
    if (bound > 0.0)
        text +=
            "  bound " + secondsText(bound) + format("  %.1f x the bound", seconds / bound, 0, 0);
    const bool met = seconds <= target;
    rows_.push_back({text + (met ? "" : "  MISSED"), met, name});
}

void TargetTable::ratio(const std::string &name, double value, double target, bool atLeast) {
    std::string text = name;
    text.resize(std::max<size_t>(text.size(), 46), ' ');
    text += format("%.2f", value, 0, 0);
    text.resize(std::max<size_t>(text.size(), 58), ' ');
    text += format(atLeast ? "target at least %.2f  %.2f of the target"
                           : "target at most %.2f  %.2f of the target",
                   target, value / target, 0);
    const bool met = atLeast ? value >= target : value <= target;
    rows_.push_back({text + (met ? "" : "  MISSED"), met, name});
}

void TargetTable::note(const std::string &text) {
    // A note counts as met, so its empty name never reaches the list of missed figures.
    rows_.push_back({"    " + text, true, ""});
}

void TargetTable::print(const std::string &title) const {
    std::printf("%s\n", title.c_str());
    std::string missed;
    for (const Row &row : rows_) {
        std::printf("  %s\n", row.text.c_str());
        if (!row.met)
            missed += (missed.empty() ? "" : "; ") + row.name;
    }
    if (missed.empty())
        std::printf("  every figure meets its target\n");
    else
        std::printf("  MISSED (not a failure of the build): %s\n", missed.c_str());
}

} // namespace bench
