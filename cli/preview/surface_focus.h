// The surface under a clicked pixel: the pixels around it whose depth changes
// smoothly from it, so that a click can keep the whole surface in focus rather
// than the single depth under the pointer.
#ifndef LENSMIST_CLI_PREVIEW_SURFACE_FOCUS_H
#define LENSMIST_CLI_PREVIEW_SURFACE_FOCUS_H

#include "cli/image/image_io.h"

#include <cstdint>

namespace cli::preview {

// How far the surface reaches from the clicked pixel.
struct SurfaceReach {
    // Depths within this fraction of the clicked depth, either side.
    double depthFraction = 0.15;
    // Neighbours whose depths differ by at most this fraction of the nearer one.
    double stepFraction = 0.03;
    // Pixels at most this many pixels away in x and in y.
    int radius = 64;
};

// The reach used for a frame: the radius is a tenth of its larger side, 16 at least.
SurfaceReach surfaceReachFor(int width, int height);

struct SurfaceRange {
    bool found = false;   // false: no surface depth under the pixel
    double clicked = 0.0; // the depth under the pixel
    double nearest = 0.0;
    double farthest = 0.0;
    uint64_t pixels = 0; // pixels of the surface
};

// The depth range of the surface under pixel (x, y), which must lie in the frame.
SurfaceRange surfaceAt(const cli::image::DepthImage &depth, int x, int y,
                       const SurfaceReach &reach);

} // namespace cli::preview

#endif
