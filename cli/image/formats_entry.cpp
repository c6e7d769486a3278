// The formats library's entry point: the table of formats_table.h over the
// OpenImageIO, OpenColorIO and libwebp code, exceptions turned into statuses.
#include "cli/image/formats_table.h"

#include <cstring>
#include <new>

#include "cli/image/color_conversion.h"
#include "cli/image/image_limits.h"
#include "cli/image/ocio_conversion.h"
#include "cli/image/oiio_reader.h"
#include "cli/image/oiio_writer.h"
#include "cli/image/webp_reader.h"
#include "cli/image/webp_writer.h"

namespace cli::image::detail {
namespace {

// Copies the values into memory the caller provides, so nothing allocated here has to be freed on
// the other side. For 2 x 2 float RGBA that is 16 values, 64 bytes. Null is a failure only when
// bytes were asked for, since an empty vector may have no address.
template <typename Value>
void give(LensmistFormatsResult *result, int32_t slot, const std::vector<Value> &values) {
    const size_t bytes = values.size() * sizeof(Value);
    void *memory = result->allocate(result->owner, slot, bytes);
    if (memory == nullptr && bytes != 0)
        throw std::bad_alloc();
    if (bytes != 0)
        std::memcpy(memory, values.data(), bytes);
}

void giveColor(LensmistFormatsResult *result, const RgbaImage &image) {
    result->width = image.width;
    result->height = image.height;
    give(result, LENSMIST_SLOT_RGBA8, image.pixels);
}

// The depth has its own width and height fields, so it can be given beside a color image without
// overwriting that one's size.
void giveDepth(LensmistFormatsResult *result, const DepthImage &depth) {
    result->depthWidth = depth.width;
    result->depthHeight = depth.height;
    result->integerSamples = depth.integerSamples ? 1 : 0;
    result->setText(result->owner, LENSMIST_TEXT_DEPTH_CHANNEL, depth.channel.c_str());
    give(result, LENSMIST_SLOT_DEPTH, depth.depth);
}

// Runs the work of one table function and turns whatever it throws into a status and an error
// text, so that no exception from the work passes through the C interface. The order of the
// handlers matters: std::bad_alloc derives from std::exception and would otherwise be reported as
// a plain image error.
template <typename Work> int32_t guarded(LensmistFormatsResult *result, Work work) {
    const auto fail = [&](int32_t status, const char *message) {
        result->setText(result->owner, LENSMIST_TEXT_ERROR, message);
        return status;
    };
    try {
        work();
        return LENSMIST_FORMATS_OK;
    } catch (const MissingDepthChannel &error) {
        return fail(LENSMIST_FORMATS_MISSING_DEPTH_CHANNEL, error.what());
    } catch (const UnknownColorSpace &error) {
        return fail(LENSMIST_FORMATS_UNKNOWN_COLOR_SPACE, error.what());
    } catch (const std::bad_alloc &) {
        return fail(LENSMIST_FORMATS_OUT_OF_MEMORY, "out of memory");
    } catch (const std::exception &error) {
        return fail(LENSMIST_FORMATS_IMAGE_ERROR, error.what());
    } catch (...) {
        return fail(LENSMIST_FORMATS_IMAGE_ERROR, "unknown failure in the formats library");
    }
}

int32_t readColor(const char *path, int64_t pixels, LensmistFormatsResult *result) {
    return guarded(result, [&] {
        // The limit is set before the file is opened by the reader. It is shared state that stays
        // set after the call, so each reading function sets it anew from its argument.
        setMaxPixels(pixels);
        giveColor(result, readOiioColor(path));
    });
}

int32_t readColorFloat(const char *path, int64_t pixels, LensmistFormatsResult *result) {
    return guarded(result, [&] {
        setMaxPixels(pixels);
        const FloatImage image = readOiioColorFloat(path);
        result->width = image.width;
        result->height = image.height;
        give(result, LENSMIST_SLOT_RGBA_FLOAT, image.rgba);
    });
}

int32_t readDepth(const char *path, const char *channel, int64_t pixels,
                  LensmistFormatsResult *result) {
    return guarded(result, [&] {
        setMaxPixels(pixels);
        giveDepth(result, readOiioDepth(path, channel));
    });
}

// Both parts are read before either is given. If giving the depth fails, the color is already in
// the result, and the status tells the caller not to use it.
int32_t readColorAndDepth(const char *path, const char *channel, int64_t pixels,
                          LensmistFormatsResult *result) {
    return guarded(result, [&] {
        setMaxPixels(pixels);
        const ColorAndDepth both = readOiioColorAndDepth(path, channel);
        giveColor(result, both.color);
        giveDepth(result, both.depth);
    });
}

// Takes the file's bytes in memory, not a path; `name` is just passed on to the decoder.
int32_t decodeWebpFile(const uint8_t *data, size_t size, const char *name, int64_t pixels,
                       LensmistFormatsResult *result) {
    return guarded(result, [&] {
        setMaxPixels(pixels);
        giveColor(result, decodeWebp(data, size, name));
    });
}

int32_t encode(const LensmistRgba8 *image, int32_t format, const char *name, int32_t quality,
               const LensmistRgbaFloat *linear, LensmistFormatsResult *result) {
    return guarded(result, [&] {
        // The C structs only borrow the caller's memory, while the encoders take images that own
        // their samples, hence the copies. `size` and `count` are numbers of values, not bytes.
        const RgbaImage rgba{image->width, image->height,
                             std::vector<uint8_t>(image->pixels, image->pixels + image->size)};
        // Declared outside the condition because options.linear points to it until the encoder is
        // done.
        FloatImage linearColor;
        EncodeOptions options;
        options.quality = quality;
        if (linear != nullptr && linear->rgba != nullptr) {
            linearColor = {linear->width, linear->height,
                           std::vector<float>(linear->rgba, linear->rgba + linear->count)};
            options.linear = &linearColor;
        }
        const ImageFormat wanted = static_cast<ImageFormat>(format);
        // The WebP encoder gets the 8-bit pixels and the quality; the linear color reaches only
        // the other one, through the options.
        give(result, LENSMIST_SLOT_ENCODED,
             wanted == ImageFormat::WebP ? encodeWebp(rgba, quality, name)
                                         : encodeOiio(rgba, wanted, name, options));
    });
}

// On success the caller owns the conversion as an opaque pointer and must hand it to
// closeConversion.
int32_t openConversion(const char *configPath, const char *colorSpace,
                       LensmistFormatsResult *result) {
    return guarded(result, [&] {
        auto conversion = std::make_unique<OcioConversion>(configPath, colorSpace);
        result->setText(result->owner, LENSMIST_TEXT_DISPLAY, conversion->display().c_str());
        result->setText(result->owner, LENSMIST_TEXT_VIEW, conversion->view().c_str());
        result->setText(result->owner, LENSMIST_TEXT_BACK_PROBLEM,
                        conversion->backProblem().c_str());
        // Released last: if anything above throws, the unique_ptr still deletes the conversion and
        // the caller gets no pointer.
        result->conversion = conversion.release();
    });
}

// The object is deleted by the library that created it, as the caller sees only a void pointer.
// Null does nothing.
void closeConversion(void *conversion) {
    delete static_cast<OcioConversion *>(conversion);
}

// The floats are the caller's own buffer, passed straight on; the result serves only for the error
// text. `conversion` must come from openConversion and not be closed yet.
int32_t applyConversion(void *conversion, int32_t inverse, float *rgba, int32_t width,
                        int32_t height, LensmistFormatsResult *result) {
    return guarded(result, [&] {
        static_cast<const OcioConversion *>(conversion)->apply(inverse != 0, rgba, width, height);
    });
}

// The list comes back as one text, not through a memory slot.
int32_t colorSpaces(const char *configPath, LensmistFormatsResult *result) {
    return guarded(result, [&] {
        result->setText(result->owner, LENSMIST_TEXT_COLOR_SPACES,
                        ocioColorSpaces(configPath).c_str());
    });
}

// The entries are matched by position, so they must follow the field order of
// LensmistFormatsTable. Swapping readColor and readColorFloat, which have the same signature,
// would still compile and call the wrong one.
constexpr LensmistFormatsTable kTable = {
    LENSMIST_FORMATS_VERSION,
    sizeof(LensmistFormatsTable),
    readColor,
    readColorFloat,
    readDepth,
    readColorAndDepth,
    decodeWebpFile,
    encode,
    openConversion,
    closeConversion,
    applyConversion,
    colorSpaces,
};

} // namespace
} // namespace cli::image::detail

// C linkage keeps the name unmangled so it can be looked up by name, and default visibility
// exports it even when the rest is built hidden. The table is a constant inside the library: never
// free it, and don't use it once the library is unloaded.
extern "C" __attribute__((visibility("default"))) const LensmistFormatsTable *
lensmistFormatsTable(void) {
    return &cli::image::detail::kTable;
}
