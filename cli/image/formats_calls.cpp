/*
 * Wraps the C function table of the formats library in C++ calls. Each call makes a Result, whose
 * callbacks let the library have memory and leave texts in the tool's own vectors and strings, and
 * passes its C part along. The returned status then goes through check, which throws on failure,
 * and only after that are sizes and samples joined and moved out. The pixel limit travels as an
 * argument with every call that reads or decodes.
 */
#include "cli/image/formats_calls.h"

#include <new>

#include "cli/image/color_conversion.h"
#include "cli/image/formats_library.h"

namespace cli::image::formats {
namespace {

// Whole values only: 64 bytes make 16 floats, and a remainder would be dropped. The pointer holds
// until the vector is next resized or destroyed.
template <typename Value> void *resized(std::vector<Value> &values, size_t bytes) {
    values.resize(bytes / sizeof(Value));
    return values.data();
}

// The library calls this through a C function pointer, so running out of memory is answered with
// null instead of an exception. Null may also come back for 0 bytes, which is no failure.
void *allocate(void *owner, int32_t slot, size_t bytes) {
    Result &result = *static_cast<Result *>(owner);
    try {
        switch (slot) {
        case LENSMIST_SLOT_RGBA8:
            return resized(result.color.pixels, bytes);
        case LENSMIST_SLOT_RGBA_FLOAT:
            return resized(result.colorFloat.rgba, bytes);
        case LENSMIST_SLOT_DEPTH:
            return resized(result.depth.depth, bytes);
        case LENSMIST_SLOT_ENCODED:
            return resized(result.encoded, bytes);
        default:
            return nullptr;
        }
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// The text is copied, so the library may free its own right after the call. Null becomes an empty
// text, and an unknown number is ignored.
void setText(void *owner, int32_t text, const char *value) {
    Result &result = *static_cast<Result *>(owner);
    std::string *target = nullptr;
    switch (text) {
    case LENSMIST_TEXT_ERROR:
        target = &result.error;
        break;
    case LENSMIST_TEXT_DEPTH_CHANNEL:
        target = &result.depth.channel;
        break;
    case LENSMIST_TEXT_DISPLAY:
        target = &result.display;
        break;
    case LENSMIST_TEXT_VIEW:
        target = &result.view;
        break;
    case LENSMIST_TEXT_BACK_PROBLEM:
        target = &result.backProblem;
        break;
    case LENSMIST_TEXT_COLOR_SPACES:
        target = &result.colorSpaces;
        break;
    default:
        return;
    }
    *target = value != nullptr ? value : "";
}

// The samples are already in the vector, while the size came separately in the C struct. This
// moves the image out, so it can be taken once per result.
RgbaImage takeColor(Result &result) {
    result.color.width = result.c.width;
    result.color.height = result.c.height;
    return std::move(result.color);
}

DepthImage takeDepth(Result &result) {
    result.depth.width = result.c.depthWidth;
    result.depth.height = result.c.depthHeight;
    result.depth.integerSamples = result.c.integerSamples != 0;
    return std::move(result.depth);
}

} // namespace

// c{} zeroes the sizes and pointers the library may leave unset. The owner is this object's own
// address, which a copy would carry over wrongly; that is why copying is deleted.
Result::Result() : c{} {
    c.owner = this;
    c.allocate = allocate;
    c.setText = setText;
}

void check(int32_t status, const Result &result) {
    switch (status) {
    case LENSMIST_FORMATS_OK:
        return;
    case LENSMIST_FORMATS_MISSING_DEPTH_CHANNEL:
        throw MissingDepthChannel(result.error);
    case LENSMIST_FORMATS_UNKNOWN_COLOR_SPACE:
        throw UnknownColorSpace(result.error);
    case LENSMIST_FORMATS_OUT_OF_MEMORY:
        throw std::bad_alloc();
    // Also takes any status this switch doesn't know, so that a new one still ends as an error.
    default:
        throw ImageError(result.error.empty() ? "the formats library failed" : result.error);
    }
}

RgbaImage readColor(const std::string &path) {
    Result result;
    check(formatsTable(path).readColor(path.c_str(), maxPixels(), &result.c), result);
    return takeColor(result);
}

FloatImage readColorFloat(const std::string &path) {
    Result result;
    check(formatsTable(path).readColorFloat(path.c_str(), maxPixels(), &result.c), result);
    result.colorFloat.width = result.c.width;
    result.colorFloat.height = result.c.height;
    return std::move(result.colorFloat);
}

DepthImage readDepth(const std::string &path, const std::string &channel) {
    Result result;
    check(formatsTable(path).readDepth(path.c_str(), channel.c_str(), maxPixels(), &result.c),
          result);
    return takeDepth(result);
}

ColorAndDepth readColorAndDepth(const std::string &path, const std::string &channel) {
    Result result;
    check(
        formatsTable(path).readColorAndDepth(path.c_str(), channel.c_str(), maxPixels(), &result.c),
        result);
    // Color and depth have separate sizes in the C struct, so the two images need not match.
    ColorAndDepth both;
    both.color = takeColor(result);
    both.depth = takeDepth(result);
    return both;
}

RgbaImage decodeWebp(const uint8_t *data, size_t size, const std::string &name) {
    Result result;
    check(formatsTable(name).decodeWebp(data, size, name.c_str(), maxPixels(), &result.c), result);
    return takeColor(result);
}

std::vector<uint8_t> encode(const RgbaImage &image, ImageFormat format, const std::string &name,
                            const EncodeOptions &options) {
    // Only borrows the caller's pixels, which must stay alive until the call returns.
    const LensmistRgba8 pixels{image.width, image.height, image.pixels.data(), image.pixels.size()};
    LensmistRgbaFloat linear{0, 0, nullptr, 0};
    if (options.linear != nullptr) {
        static const float kNone = 0.0f; // an empty color is still given, to be refused
        // data() of an empty vector may be null, and the library's side takes a null `rgba` as no
        // linear color at all. With kNone it sees a color of 0 values.
        linear = {options.linear->width, options.linear->height,
                  options.linear->rgba.empty() ? &kNone : options.linear->rgba.data(),
                  options.linear->rgba.size()};
    }
    Result result;
    check(formatsTable(name).encode(&pixels, static_cast<int32_t>(format), name.c_str(),
                                    options.quality, options.linear ? &linear : nullptr, &result.c),
          result);
    return std::move(result.encoded);
}

} // namespace cli::image::formats
