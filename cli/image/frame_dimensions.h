// A frame's width and height from its file's header alone, for planning how
// many frames fit in memory at once.
#ifndef LENSMIST_CLI_IMAGE_FRAME_DIMENSIONS_H
#define LENSMIST_CLI_IMAGE_FRAME_DIMENSIONS_H

#include <cstdint>
#include <optional>
#include <string>

namespace lensmist_image {

struct FrameDimensions {
    int64_t width = 0, height = 0;
};

// The size a PNG's IHDR or an OpenEXR file's first display window gives;
// nothing for anything else, for a file that is not a regular file (a FIFO is
// read once, by the reader), or when the header cannot be read.
std::optional<FrameDimensions> frameDimensions(const std::string &path);

} // namespace lensmist_image

#endif
