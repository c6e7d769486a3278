// A part of a frame at the size the page shows it, so that a change sends the
// pixels on screen and no more: full-resolution pixels, exactly the frame's,
// where the page shows the frame at 1:1 or closer, averages where it shows it
// smaller.
#ifndef LENSMIST_CLI_PREVIEW_FRAME_VIEW_H
#define LENSMIST_CLI_PREVIEW_FRAME_VIEW_H

#include "cli/image/image_types.h"

namespace cli::preview {

// The rectangle [x, x + width) x [y, y + height) of the frame, given at
// outWidth x outHeight pixels (at most the rectangle's own size).
struct FrameRegion {
    int x = 0, y = 0, width = 0, height = 0;
    int outWidth = 0, outHeight = 0;
};

// Each pixel of the view is the rounded mean of the frame's pixels it covers
// (the rectangle cut into outWidth columns and outHeight rows as evenly as
// whole pixels allow); at the rectangle's own size, its pixels unchanged.
// Throws std::invalid_argument for an empty region, one beyond the frame, or
// a view larger than its region.
cli::image::RgbaImage frameView(const cli::image::RgbaImage &frame, const FrameRegion &region);

} // namespace cli::preview

#endif
