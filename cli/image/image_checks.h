#pragma once
// ImageError when an image's buffer does not match its size; `use` starts the message.

#include "cli/image/image_io.h"

namespace lensmist_image::detail {

void checkRgbaImage(const RgbaImage& image, const std::string& use);
void checkDepthImage(const DepthImage& depth, const std::string& use);

}  // namespace lensmist_image::detail
