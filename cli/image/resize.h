#pragma once
// Resampling by area averaging: each output pixel is the mean of the input area it covers.

#include "cli/image/image_io.h"

namespace lensmist_image::detail {

RgbaImage resizeByArea(const RgbaImage& image, int width, int height);

}  // namespace lensmist_image::detail
