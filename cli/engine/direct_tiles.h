// The direct engine's fast path on vector instructions (AVX2): the frame cut
// into tiles of columns and rows, each with a summed-area table of its own
// that rolls down the tile and stays in the core's cache, the tiles shared
// out to the work pool as they come. Only out-of-focus pixels with a radius of
// 1 or more change; the result is written beside the input, or over it.
#ifndef LENSMIST_CLI_ENGINE_DIRECT_TILES_H
#define LENSMIST_CLI_ENGINE_DIRECT_TILES_H

#include "cli/image/image_types.h"
#include "depth/blur_radius.h"

#include <cstdint>

namespace cli::detail {

// Whether this machine runs the tiled path and it is exact for the frame:
// every box sum below 2^24, where the quotient of two floats truncates to the
// integer quotient.
bool tiledFilterTakes(int width, int height, int step, int32_t blurAmount);

// The filtered frame. `step` 2: two fields, each of every other row. `onPool`
// false: every tile on the calling thread.
cli::image::RgbaImage filterTiled(const cli::image::RgbaImage &color,
                                  const cli::image::DepthImage &depth, const FocusRule &rule,
                                  int step, bool onPool);

// The same, the result written over the color on the calling thread, with a
// stage of a few columns beside it; false (the image untouched) where the
// frame's tiles are narrower than the blur reaches.
bool filterTiledInPlace(cli::image::RgbaImage &image, const cli::image::DepthImage &depth,
                        const FocusRule &rule, int step);

} // namespace cli::detail

#endif
