// The names a depth pass goes by when no channel is asked for.
#ifndef LENSMIST_CLI_IMAGE_DEPTH_CHANNELS_H
#define LENSMIST_CLI_IMAGE_DEPTH_CHANNELS_H

#include <string>
#include <vector>

namespace cli::image::detail {

// The first of `names` that a depth pass goes by, in this order: `Z`; a layer
// `*.Depth.Z` or `Depth.Z` (Blender's); `depth.Z` (Nuke's, 1/distance);
// `depth.z`. "" when none.
std::string usualDepthChannel(const std::vector<std::string> &names);

// "Z, a layer <name>.Depth.Z, Depth.Z, depth.Z or depth.z", for messages.
const char *usualDepthChannelsText();

} // namespace cli::image::detail

#endif
