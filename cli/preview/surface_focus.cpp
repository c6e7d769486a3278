/*
 * Grows a region from a clicked pixel by a breadth-first fill and reports the nearest and farthest
 * depths it met. surfaceReachFor sizes the window from the frame; surfaceAt keeps the fill inside
 * that window, inside a band around the clicked depth and to small steps between neighbours.
 */
#include "cli/preview/surface_focus.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace cli::preview {

SurfaceReach surfaceReachFor(int width, int height) {
    SurfaceReach reach;
    // A 1920 x 1080 frame gives 192; a 100 x 80 one gives 16 rather than 10.
    reach.radius = std::max(16, std::max(width, height) / 10);
    return reach;
}

SurfaceRange surfaceAt(const cli::image::DepthImage &depth, int x, int y,
                       const SurfaceReach &reach) {
    SurfaceRange range;
    const auto at = [&](int px, int py) {
        return static_cast<double>(depth.depth[static_cast<size_t>(py) * depth.width + px]);
    };
    const double clicked = at(x, y);
    if (!std::isfinite(clicked) || clicked < 0.0)
        return range;
    range.found = true;
    range.clicked = range.nearest = range.farthest = clicked;

    const int left = std::max(0, x - reach.radius),
              right = std::min(depth.width - 1, x + reach.radius);
    const int top = std::max(0, y - reach.radius),
              bottom = std::min(depth.height - 1, y + reach.radius);
    const int windowWidth = right - left + 1;
    std::vector<uint8_t> seen(static_cast<size_t>(windowWidth) * (bottom - top + 1), 0);
    const auto mark = [&](int px, int py) -> bool {
        uint8_t &flag = seen[static_cast<size_t>(py - top) * windowWidth + (px - left)];
        // True on the first visit only, so a pixel is queued once and queue.size() is the pixel
        // count.
        return std::exchange(flag, 1) == 0;
    };
    // A clicked depth of 10 with the fraction 0.15 allows 8.5 to 11.5.
    const double lowest = clicked * (1.0 - reach.depthFraction);
    const double highest = clicked * (1.0 + reach.depthFraction);

    std::vector<std::pair<int, int>> queue{{x, y}};
    mark(x, y);
    for (size_t next = 0; next < queue.size(); ++next) {
        // A copy, because emplace_back below may move the queue's storage.
        const auto [px, py] = queue[next];
        const double here = at(px, py);
        range.nearest = std::min(range.nearest, here);
        range.farthest = std::max(range.farthest, here);
        const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto &step : steps) {
            const int nx = px + step[0], ny = py + step[1];
            if (nx < left || nx > right || ny < top || ny > bottom)
                continue;
            const double there = at(nx, ny);
            if (!std::isfinite(there) || there < lowest || there > highest)
                continue;
            // From 10 with a fraction of 0.03, 10.2 passes and 10.4 does not. A refused neighbour
            // stays unmarked, so another path may still reach it.
            if (std::fabs(there - here) > reach.stepFraction * std::min(here, there))
                continue;
            if (mark(nx, ny))
                queue.emplace_back(nx, ny);
        }
    }
    range.pixels = queue.size();
    return range;
}

} // namespace cli::preview
