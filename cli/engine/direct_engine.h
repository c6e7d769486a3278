// The direct engine: the module's pixels without the module. The same rule
// (depth/blur_radius.h) decides each pixel; the box means are those of the
// module's clipped, field-aware window. Results are byte-identical to a pass
// of the loaded module with the same focus depths and settings.
#ifndef LENSMIST_CLI_ENGINE_DIRECT_ENGINE_H
#define LENSMIST_CLI_ENGINE_DIRECT_ENGINE_H

#include "cli/image/image_io.h"
#include "depth/blur_radius.h"

namespace cli {

// `colour` and `depth` have the same size; `fields` selects the field step of
// two rows. `threads` < 1 means every core. The alpha of `colour` passes
// through unchanged.
lensmist_image::RgbaImage renderDirect(const lensmist_image::RgbaImage &colour,
                                       const lensmist_image::DepthImage &depth,
                                       const FocusRule &rule, bool fields, int threads);

} // namespace cli

#endif
