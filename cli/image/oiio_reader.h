// Color and depth from the files PNG's and OpenEXR's fast paths leave to
// OpenImageIO (and PNG depth maps), into the display window.
#ifndef LENSMIST_CLI_IMAGE_OIIO_READER_H
#define LENSMIST_CLI_IMAGE_OIIO_READER_H

#include <string>

#include "cli/image/image_io.h"

namespace cli::image::detail {

// As readColor, readColorFloat, readDepth and readColorAndDepth describe them.
RgbaImage readOiioColor(const std::string &path);
FloatImage readOiioColorFloat(const std::string &path);
DepthImage readOiioDepth(const std::string &path, const std::string &channel);
ColorAndDepth readOiioColorAndDepth(const std::string &path, const std::string &channel);

} // namespace cli::image::detail

#endif
