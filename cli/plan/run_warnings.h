// Warnings about results that will surprise, gathered over a render and shown
// once each, naming the frames they concern.
#ifndef LENSMIST_CLI_PLAN_RUN_WARNINGS_H
#define LENSMIST_CLI_PLAN_RUN_WARNINGS_H

#include "cli/image/depth_convention.h"
#include "cli/scene/focus_probe.h"
#include "depth/blur_radius.h"
#include "harness/settings_file.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// The finite range of a depth pass's values, in the convention they are
// stored in, and its count of pixels without a distance (NaN; negative 1/distance).
struct DepthSummary {
    cli::image::DepthConvention convention;
    bool anyFinite = false;
    double lowest = 0.0;
    double highest = 0.0;
    uint64_t nanPixels = 0;
    std::string note; // for the user, such as a convention taken from the channel's name
};

DepthSummary summarizeDepth(const std::vector<float> &depth,
                            const cli::image::DepthConvention &convention = {});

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
// focus depth outside the depth pass's range, a depth map's levels outside
// 0 to 1, depth pixels without a distance (NaN, negative 1/distance).
void noteFrameWarnings(RunWarnings &warnings, const harness::FilterSettings &settings,
                       const FrameFocus &focus, const DepthSummary &depth,
                       std::optional<int> frame);

// The share of pixels that stay sharp under which a frame is worth a warning.
constexpr double FEW_SHARP_FRACTION = 0.001;

// Pixels whose box radius is 0 under `rule`: those a pass leaves as they are.
uint64_t sharpPixelCount(const FocusRule &rule, const std::vector<float> &depth);

// Warns when fewer than FEW_SHARP_FRACTION of `total` pixels stay sharp;
// `advice` says what to change, in the words of where the settings are made.
void noteFewSharp(RunWarnings &warnings, uint64_t sharp, uint64_t total, const std::string &advice,
                  std::optional<int> frame);

// "1-4, 7, 9-12"
std::string frameListText(const std::set<int> &frames);

} // namespace cli

#endif
