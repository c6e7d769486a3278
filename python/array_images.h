// NumPy arrays as the tool's images and back. Arrays are checked, never
// converted behind the caller's back: a wrong type, shape or memory layout is
// refused with a ValueProblem naming the argument.
#ifndef LENSMIST_PYTHON_ARRAY_IMAGES_H
#define LENSMIST_PYTHON_ARRAY_IMAGES_H

#include "cli/image/image_io.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace lensmist_python {

// uint8 (height, width, 3 or 4): sRGB bytes, alpha 255 when there is none;
// float32 (height, width, 3 or 4): linear light, converted as the tool
// converts OpenEXR color. Needs the GIL.
cli::image::RgbaImage colorOfArray(const pybind11::handle &array, const char *name);

// uint8 or float32 (height, width, 3 or 4) as a color space conversion takes
// it: bytes as fractions of 255, floats as given; alpha 1 when there is none.
// Needs the GIL.
cli::image::FloatImage floatColorOfArray(const pybind11::handle &array, const char *name);

// float32 (height, width) as given; uint8 or uint16 levels of a depth map as
// fractions of their range, marked as integer samples. Needs the GIL.
cli::image::DepthImage depthOfArray(const pybind11::handle &array, const char *name);

// uint8 (height, width, 4) holding the image's bytes, without a copy.
pybind11::array_t<uint8_t> arrayOfColor(cli::image::RgbaImage image);

// float32 (height, width).
pybind11::array_t<float> arrayOfDepth(cli::image::DepthImage depth);

} // namespace lensmist_python

#endif
