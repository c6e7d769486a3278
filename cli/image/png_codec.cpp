/*
 * Decodes a PNG held in memory to 8-bit RGBA, whatever its color type and bit depth. decodePng
 * checks the claimed size, tries the plain fast path, and otherwise runs libpng, which pulls its
 * input through readFromMemory and fails through onError. One PngContext on decodePng's stack
 * carries the read position and the error message between those callbacks and the exception. The
 * header must be read before the rows, as it sets the transforms and the size of the pixel buffer.
 */
#include "cli/image/png_codec.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "cli/image/frame_size_checks.h"
#include "cli/image/image_checks.h"
#include "cli/image/image_limits.h"

// libpng reports errors by longjmp. Every function below that calls setjmp
// holds only trivially destructible locals, and nothing between the setjmp and
// libpng's longjmp has a destructor, so the jump skips no C++ clean-up.

namespace cli::image::detail {
namespace {

struct PngContext {
    // A fixed array, so that storing a message allocates nothing before the jump; longer messages
    // are cut to 255 characters.
    char message[256] = "";
    // Reading: the file's bytes.
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

PngContext &contextOf(png_structp png) {
    return *static_cast<PngContext *>(png_get_error_ptr(png));
}

// libpng does not allow an error handler to return. The jump lands in the setjmp of the read
// function then running, which returns false so that decodePng can throw.
void onError(png_structp png, png_const_charp message) {
    std::snprintf(contextOf(png).message, sizeof contextOf(png).message, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
    PngContext &context = *static_cast<PngContext *>(png_get_io_ptr(png));
    // position never passes size, so this subtraction cannot wrap, whereas position + count could.
    // png_error does not return, so a short copy is never made.
    if (count > context.size - context.position)
        png_error(png, "unexpected end of file");
    std::memcpy(out, context.data + context.position, count);
    context.position += count;
}

// Reads the header and sets the transforms that give 8-bit RGBA rows.
bool readHeaderAsRgba8(png_structp png, png_infop info, png_uint_32 *width, png_uint_32 *height) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Adds an opaque alpha byte only where the pixels still have none; alpha from the file or its
    // tRNS chunk is kept.
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Has to follow the png_set calls: it applies them to info, so that the row size tested below
    // is that of the output rows.
    png_read_update_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != size_t(*width) * 4)
        png_error(png, "unexpected row layout");
    return true;
}

bool readRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    // Reads on to the IEND chunk, so a file cut off after its last row still counts as truncated.
    png_read_end(png, info);
    return true;
}

// The size in the IHDR chunk, checked before libpng sees it: libpng refuses
// a 0 x 0 image, or one past its own limits, as if the file were corrupt.
void checkHeaderSize(const uint8_t *data, size_t size, const std::string &name) {
    // Eight signature bytes, four of chunk length and four of type put the width at byte 16 and
    // the height at 20, ending at 24.
    constexpr size_t kSignature = 8, kHeaderEnd = 24;
    if (size < kHeaderEnd || std::memcmp(data + kSignature + 4, "IHDR", 4) != 0)
        return;
    const auto word = [&](size_t at) {
        // Widened before the shift, so a high top byte stays positive: 80 00 00 00 gives
        // 2147483648.
        return int64_t(data[at]) << 24 | int64_t(data[at + 1]) << 16 | int64_t(data[at + 2]) << 8 |
               int64_t(data[at + 3]);
    };
    checkImageSize(name, word(16), word(20));
}

} // namespace

RgbaImage decodePng(const uint8_t *data, size_t size, const std::string &name) {
    checkHeaderSize(data, size, name);
    checkPngFitsFile(data, size, name);
    RgbaImage plain;
    if (decodePlainRgba8(data, size, plain))
        return plain;
    PngContext context;
    context.data = data;
    context.size = size;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Frees libpng's structs on every way out, exceptions included; with png null it does nothing.
    struct Release {
        png_structp *png;
        png_infop *info;
        ~Release() { png_destroy_read_struct(png, info, nullptr); }
    } release{&png, &info};
    if (!png || !info)
        throw ImageError(name + ": out of memory reading PNG");
    png_set_read_fn(png, &context, readFromMemory);

    const auto corrupt = [&] {
        return ImageError(name + ": corrupt or truncated PNG file (" + context.message + ")");
    };
    png_uint_32 width = 0, height = 0;
    if (!readHeaderAsRgba8(png, info, &width, &height))
        throw corrupt();
    checkImageSize(name, width, height);

    RgbaImage image;
    image.width = int(width);
    image.height = int(height);
    image.pixels.resize(size_t(width) * height * 4);
    // One pointer per row into image.pixels, which must not be resized from here on. Both vectors
    // live here and not in readRows, so that a jump out of libpng skips no destructor.
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image.pixels.data() + size_t(y) * width * 4;
    if (!readRows(png, info, rows.data()))
        throw corrupt();
    return image;
}

} // namespace cli::image::detail
