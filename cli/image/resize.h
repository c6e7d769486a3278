// Resampling by area averaging: each output pixel is the mean of the input area it covers.
#ifndef LENSMIST_CLI_IMAGE_RESIZE_H
#define LENSMIST_CLI_IMAGE_RESIZE_H

#include "cli/image/image_io.h"

namespace cli::image::detail {

RgbaImage resizeByArea(const RgbaImage &image, int width, int height);

} // namespace cli::image::detail

#endif
