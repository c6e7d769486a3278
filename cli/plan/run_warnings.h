// Warnings about results that will surprise, gathered over a render and shown
// once each, naming the frames they concern.
#ifndef LENSMIST_CLI_PLAN_RUN_WARNINGS_H
#define LENSMIST_CLI_PLAN_RUN_WARNINGS_H

#include "cli/scene/focus_probe.h"
#include "harness/settings_file.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// The finite range of a depth pass and its count of NaN pixels.
struct DepthSummary {
    bool anyFinite = false;
    double lowest = 0.0;
    double highest = 0.0;
    uint64_t nanPixels = 0;
};

DepthSummary summarizeDepth(const std::vector<float> &depth);

class RunWarnings {
public:
    // One observation of the warning `text` in `frame` (nothing for a still).
    // `detail` is kept from the lowest frame; `count` adds up over frames.
    void note(const std::string &text, std::optional<int> frame, const std::string &detail = "",
              uint64_t count = 0);

    // Each warning once, in the order first noted, with its frames.
    std::vector<std::string> lines() const;

private:
    struct Record {
        std::set<int> frames;
        std::optional<int> detailFrame;
        std::string detail;
        uint64_t count = 0;
    };
    std::vector<std::string> order_;
    std::map<std::string, Record> records_;
};

// The warnings of one rendered frame: the near focus behind the far one, a
// focus depth outside the depth pass's range, NaN depth pixels.
void noteFrameWarnings(RunWarnings &warnings, const harness::FilterSettings &settings,
                       const FrameFocus &focus, const DepthSummary &depth,
                       std::optional<int> frame);

// "1-4, 7, 9-12"
std::string frameListText(const std::set<int> &frames);

} // namespace cli

#endif
