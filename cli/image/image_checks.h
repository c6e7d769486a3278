// ImageError when an image's buffer does not match its size; `use` starts the message.
#ifndef LENSMIST_CLI_IMAGE_IMAGE_CHECKS_H
#define LENSMIST_CLI_IMAGE_IMAGE_CHECKS_H

#include "cli/image/image_io.h"

namespace cli::image::detail {

void checkRgbaImage(const RgbaImage &image, const std::string &use);
void checkDepthImage(const DepthImage &depth, const std::string &use);

} // namespace cli::image::detail

#endif
