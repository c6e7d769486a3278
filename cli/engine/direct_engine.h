// The direct engine: the module's pixels without the module. The same rule
// (depth/blur_radius.h) decides each pixel; the box means are those of the
// module's clipped, field-aware window, taken from summed-area tables of exact
// integer sums. Results are byte-identical to a pass of the loaded module with
// the same focus depths and settings.
#ifndef LENSMIST_CLI_ENGINE_DIRECT_ENGINE_H
#define LENSMIST_CLI_ENGINE_DIRECT_ENGINE_H

#include "cli/image/image_types.h"
#include "depth/blur_radius.h"

#include <cstddef>

namespace cli {

// `color` and `depth` have the same size; `fields` selects the field step of
// two rows. `threads` 1: on the calling thread alone; otherwise on the work
// pool (cli/base/work_pool.h), or on `threads` threads of its own (< 1: every
// core) where the vector path does not apply. The alpha of `color` passes
// through unchanged. Safe to call from several threads at once.
cli::image::RgbaImage renderDirect(const cli::image::RgbaImage &color,
                                   const cli::image::DepthImage &depth, const FocusRule &rule,
                                   bool fields, int threads);

// The same, taking the color image: the vector path (direct_tiles.h) writes
// the result beside it, the others in it. `sumBits` 0 takes the vector path
// where it applies, else the narrowest exact table entries (directSumBits);
// 16, 32 or 64 take the scalar path with entries of that width, whose sums
// wrap around and stay exact only while every box sum fits them.
cli::image::RgbaImage renderDirect(cli::image::RgbaImage &&color,
                                   const cli::image::DepthImage &depth, const FocusRule &rule,
                                   bool fields, int threads, int sumBits = 0);

// Bits of each table entry for a frame: 32 while every box sum fits 32 bits
// (255 times the most samples a box of radius blurAmount can hold there), else 64.
int directSumBits(int width, int height, bool fields, int32_t blurAmount);

} // namespace cli

#endif
