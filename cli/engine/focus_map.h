// The focal-plane preview: what the filter does to each pixel of a frame,
// black where it stays sharp and otherwise its box radius as a grey level
// (white: the full amount of blur). The focus depths and the radius come from
// the module's own sources, compiled into the tool.
#ifndef LENSMIST_CLI_ENGINE_FOCUS_MAP_H
#define LENSMIST_CLI_ENGINE_FOCUS_MAP_H

#include "cli/image/image_types.h"
#include "depth/blur_radius.h"
#include "harness/host_services.h"
#include "harness/settings_file.h"

namespace cli {

// `settings` are those the instance holds; `services` offer the frame's scene.
cli::image::RgbaImage focusMap(const harness::FilterSettings &settings,
                               const cli::image::DepthImage &depth, double startTime,
                               double endTime, harness::HostServices &services);

} // namespace cli

#endif
