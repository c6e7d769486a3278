// How many samples the module will fetch (byteLine calls) for a frame, worked
// out beforehand from the depth pass and the rule: four row pointers per row,
// and for each pixel out of focus three boxes of its clipped window (a box of
// radius 0 or less is the pixel's own sample).
#ifndef LENSMIST_CLI_ENGINE_FETCH_COUNT_H
#define LENSMIST_CLI_ENGINE_FETCH_COUNT_H

#include "cli/image/image_types.h"
#include "depth/blur_radius.h"

#include <cstdint>
#include <vector>

namespace cli {

// The fetches of a pass over the sub-frame of rows [top, bottom) of `depth`,
// whose rows outside [keepBegin, keepEnd) hold NaN depths instead of their own
// (each of their pixels then costs one sample per color).
uint64_t subFrameFetches(const cli::image::DepthImage &depth, const FocusRule &rule, bool fields,
                         int top, int keepBegin, int keepEnd, int bottom);

// The fetches of each row in a pass over the whole frame.
std::vector<uint64_t> rowFetches(const cli::image::DepthImage &depth, const FocusRule &rule,
                                 bool fields);

// The fetches of a pass over the whole frame.
uint64_t frameFetches(const cli::image::DepthImage &depth, const FocusRule &rule, bool fields);

} // namespace cli

#endif
