/*
 * Predicts how many samples a pass will fetch, without filtering anything. Each row goes through
 * keptRowFetches together with the number of rows its boxes may reach up and down, and the fixed
 * cost of its row pointers is added. A sub-frame's filler rows are priced flat, since their depths
 * are not the frame's.
 */
#include "cli/engine/fetch_count.h"

#include <algorithm>

namespace cli {

namespace {

// Row pointers the pass fetches with byteLine at the start of each row.
constexpr uint64_t BYTE_ROWS_PER_ROW = 4;
constexpr uint64_t COLOR_BOXES = 3;

// The boxes of one row whose window reaches `above` and `below` rows of its
// own field.
uint64_t keptRowFetches(const float *row, int64_t width, const FocusRule &rule, int64_t above,
                        int64_t below) {
    uint64_t fetches = 0;
    for (int64_t x = 0; x < width; ++x) {
        const double d = row[x];
        if (isInFocus(rule, d))
            continue;
        const int64_t r = blurRadius(rule, d);
        // A radius of 0 or less leaves the pixel's own sample. Otherwise the window is clipped on
        // all four sides: r 2 at x 1 in a row 5 wide, with 0 rows above and 5 below, gives 3 rows
        // of 4 columns, so 12 samples and 36 fetches.
        uint64_t samples = 1;
        if (r > 0)
            samples = static_cast<uint64_t>(std::min(r, above) + std::min(r, below) + 1) *
                      static_cast<uint64_t>(std::min(r, x) + std::min(r, width - 1 - x) + 1);
        fetches += COLOR_BOXES * samples;
    }
    return fetches;
}

} // namespace

uint64_t subFrameFetches(const cli::image::DepthImage &depth, const FocusRule &rule, bool fields,
                         int top, int keepBegin, int keepEnd, int bottom) {
    const int64_t width = depth.width;
    const int64_t height = bottom - top;
    const int step = fields ? 2 : 1;
    uint64_t fetches = BYTE_ROWS_PER_ROW * static_cast<uint64_t>(std::max<int64_t>(height, 0));
    for (int64_t y = 0; y < height; ++y) {
        // Depths are looked up by frame row, but boxes are clipped at the sub-frame's edges, so y
        // and height stay relative to top. With fields, y / 2 counts the rows of the same field
        // above: row 5 has two, 3 and 1.
        const int64_t frameRow = top + y;
        if (frameRow < keepBegin || frameRow >= keepEnd)
            fetches += COLOR_BOXES * static_cast<uint64_t>(width);
        else
            fetches += keptRowFetches(depth.depth.data() + frameRow * width, width, rule, y / step,
                                      (height - 1 - y) / step);
    }
    return fetches;
}

std::vector<uint64_t> rowFetches(const cli::image::DepthImage &depth, const FocusRule &rule,
                                 bool fields) {
    const int64_t width = depth.width, height = depth.height;
    const int step = fields ? 2 : 1;
    std::vector<uint64_t> rows(static_cast<size_t>(std::max<int64_t>(height, 0)));
    for (int64_t y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] =
            BYTE_ROWS_PER_ROW + keptRowFetches(depth.depth.data() + y * width, width, rule,
                                               y / step, (height - 1 - y) / step);
    return rows;
}

uint64_t frameFetches(const cli::image::DepthImage &depth, const FocusRule &rule, bool fields) {
    return subFrameFetches(depth, rule, fields, 0, 0, depth.height, depth.height);
}

} // namespace cli
