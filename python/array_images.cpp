/*
 * Turns NumPy arrays into the tool's image structs and back for the Python module. On the way in,
 * a conversion checks that the object is an array, then its dtype, dimensions, contiguity and
 * size, and only then reads the data through a raw pointer; the pixel loops rely on these checks
 * and test nothing themselves. The structs own their pixels, so a later change to the array does
 * not reach them. On the way out the pixel vector moves to the heap and a capsule held by the new
 * array deletes it.
 */
#include "array_images.h"

#include "cli/image/image_limits.h"
#include "python_errors.h"

#include <cstring>
#include <string>
#include <vector>

namespace py = pybind11;

namespace lensmist_python {

namespace {

// Writes the shape as Python prints a tuple, so one dimension of 5 gives "(5,)" with its comma and
// no dimensions give "()".
std::string shapeText(const py::array &array) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < array.ndim(); ++i)
        text += (i > 0 ? ", " : "") + std::to_string(array.shape(i));
    return text + (array.ndim() == 1 ? ",)" : ")");
}

py::array requireArray(const py::handle &object, const char *name) {
    if (!py::isinstance<py::array>(object))
        throw ValueProblem(std::string(name) + " must be a NumPy array, not " +
                           std::string(py::str(py::type::handle_of(object).attr("__name__"))));
    // Takes another reference to the same array; no data is copied or converted.
    return py::reinterpret_borrow<py::array>(object);
}

void requireContiguous(const py::array &array, const char *name) {
    // The callers walk the data from its first byte and ignore the strides, so a transposed array
    // or a slice such as a[:, ::2] would be read in the wrong order.
    if ((array.flags() & py::array::c_style) == 0)
        throw ValueProblem(std::string(name) +
                           " must be C-contiguous (rows one after the other, as "
                           "numpy.ascontiguousarray(array) makes them)");
}

// The array's height and width, checked against the tool's image limits.
void requireSize(const py::array &array, const char *name) {
    try {
        // The shape is (height, width), the check wants width first. Callers must have tested the
        // number of dimensions before, since both axes are read here.
        cli::image::detail::checkImageSize(name, array.shape(1), array.shape(0));
    } catch (const cli::image::ImageError &error) {
        throw ValueProblem(std::string(error.what()) + " (width x height)");
    }
}

std::string dtypeText(const py::array &array) {
    return py::str(array.dtype());
}

// (height, width, 3 or 4), contiguous, of a size the tool takes.
void requireColorLayout(const py::array &array, const char *name) {
    // The number of dimensions is tested first, as the third axis may only be read when there is
    // one.
    if (array.ndim() != 3 || (array.shape(2) != 3 && array.shape(2) != 4))
        throw ValueProblem(std::string(name) +
                           " must have the shape (height, width, 3) or (height, width, 4), not " +
                           shapeText(array));
    requireContiguous(array, name);
    requireSize(array, name);
}

// The template keeps the vector's real type for the deleter, since a capsule stores only a void
// pointer.
template <typename Owner> py::capsule ownerOf(Owner *owner) {
    return py::capsule(owner, [](void *p) { delete static_cast<Owner *>(p); });
}

} // namespace

cli::image::RgbaImage colorOfArray(const py::handle &object, const char *name) {
    const py::array array = requireArray(object, name);
    // The flag 0 makes this a test of the dtype alone; layout is left to requireColorLayout, which
    // has a message of its own for it.
    const bool bytes = py::isinstance<py::array_t<uint8_t, 0>>(array);
    const bool linear = py::isinstance<py::array_t<float, 0>>(array);
    if (!bytes && !linear)
        throw ValueProblem(std::string(name) +
                           " must be uint8 (sRGB bytes) or float32 (linear light), not " +
                           dtypeText(array));
    requireColorLayout(array, name);
    const int height = static_cast<int>(array.shape(0));
    const int width = static_cast<int>(array.shape(1));
    const int channels = static_cast<int>(array.shape(2));
    if (linear)
        return cli::image::colorFromLinear(static_cast<const float *>(array.data()), width, height,
                                           channels);
    cli::image::RgbaImage image;
    image.width = width;
    image.height = height;
    // Multiplied as size_t because the product can pass the range of int: 50000 x 50000 is 2.5
    // billion.
    const size_t count = size_t(width) * size_t(height);
    const uint8_t *in = static_cast<const uint8_t *>(array.data());
    if (channels == 4) {
        image.pixels.assign(in, in + count * 4);
        return image;
    }
    image.pixels.resize(count * 4);
    uint8_t *out = image.pixels.data();
    // Widens three bytes to four: pixel 1 is read from bytes 3 to 5 and written to bytes 4 to 7.
    for (size_t i = 0; i < count; ++i, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
    }
    return image;
}

cli::image::FloatImage floatColorOfArray(const py::handle &object, const char *name) {
    const py::array array = requireArray(object, name);
    const bool bytes = py::isinstance<py::array_t<uint8_t, 0>>(array);
    const bool floats = py::isinstance<py::array_t<float, 0>>(array);
    if (!bytes && !floats)
        throw ValueProblem(std::string(name) +
                           " must be float32 (the color space's values) or uint8, not " +
                           dtypeText(array));
    requireColorLayout(array, name);
    cli::image::FloatImage image;
    image.height = static_cast<int>(array.shape(0));
    image.width = static_cast<int>(array.shape(1));
    const int channels = static_cast<int>(array.shape(2));
    const size_t count = size_t(image.width) * size_t(image.height);
    image.rgba.resize(count * 4);
    float *out = image.rgba.data();
    // One loop serves both sample types: the input steps by 3 or 4 values, the output by 4. It
    // moves the captured out pointer to the end, so it can run only once per image.
    const auto copy = [&](const auto *in, auto value) {
        for (size_t i = 0; i < count; ++i, in += channels, out += 4) {
            for (int c = 0; c < 3; ++c)
                out[c] = value(in[c]);
            out[3] = channels == 4 ? value(in[3]) : 1.0f;
        }
    };
    if (bytes)
        copy(static_cast<const uint8_t *>(array.data()),
             [](uint8_t v) { return float(double(v) / 255.0); });
    else
        copy(static_cast<const float *>(array.data()), [](float v) { return v; });
    return image;
}

cli::image::DepthImage depthOfArray(const py::handle &object, const char *name) {
    const py::array array = requireArray(object, name);
    const bool floats = py::isinstance<py::array_t<float, 0>>(array);
    const bool bytes = py::isinstance<py::array_t<uint8_t, 0>>(array);
    const bool shorts = py::isinstance<py::array_t<uint16_t, 0>>(array);
    if (!floats && !bytes && !shorts)
        throw ValueProblem(std::string(name) +
                           " must be float32 (scene units), or uint8 or uint16 (a depth map's "
                           "levels), not " +
                           dtypeText(array));
    // Comes before requireSize, which reads two axes. A trailing axis of length 1, as in (height,
    // width, 1), is refused too.
    if (array.ndim() != 2)
        throw ValueProblem(std::string(name) + " must have the shape (height, width), not " +
                           shapeText(array));
    requireContiguous(array, name);
    requireSize(array, name);
    cli::image::DepthImage depth;
    depth.height = static_cast<int>(array.shape(0));
    depth.width = static_cast<int>(array.shape(1));
    const size_t count = size_t(depth.width) * size_t(depth.height);
    // Remembers that the values came from integers, which the fractions below no longer show;
    // checkDepthArray needs it.
    depth.integerSamples = !floats;
    if (floats) {
        const float *in = static_cast<const float *>(array.data());
        depth.depth.assign(in, in + count);
        return depth;
    }
    // Fractions of the range, as the readers make them of integer samples.
    depth.depth.resize(count);
    // The full range of the type, not the largest level present: 51 of uint8 and 13107 of uint16
    // both give 0.2.
    const double top = bytes ? 255.0 : 65535.0;
    for (size_t i = 0; i < count; ++i)
        depth.depth[i] = float(double(bytes ? static_cast<const uint8_t *>(array.data())[i]
                                            : static_cast<const uint16_t *>(array.data())[i]) /
                               top);
    return depth;
}

py::array_t<uint8_t> arrayOfColor(cli::image::RgbaImage image) {
    // Moving the vector keeps its buffer, and the heap object outlives this call. The array points
    // into that buffer, so the vector must not be resized or freed except by the capsule.
    auto *pixels = new std::vector<uint8_t>(std::move(image.pixels));
    return py::array_t<uint8_t>(
        {py::ssize_t(image.height), py::ssize_t(image.width), py::ssize_t(4)}, pixels->data(),
        ownerOf(pixels));
}

py::array_t<float> arrayOfDepth(cli::image::DepthImage depth) {
    // The same ownership as in arrayOfColor, with two axes because a depth has one value per
    // pixel.
    auto *values = new std::vector<float>(std::move(depth.depth));
    return py::array_t<float>({py::ssize_t(depth.height), py::ssize_t(depth.width)}, values->data(),
                              ownerOf(values));
}

} // namespace lensmist_python
