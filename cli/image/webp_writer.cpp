/*
 * Turns an RGBA image into the bytes of a WebP file held in memory. The image is checked first,
 * then a config is filled from the quality, the pixels are imported into a libwebp picture, and
 * the encoder writes through a memory writer whose buffer is copied into the returned vector. A
 * step that fails here throws an ImageError whose text begins with the given name.
 */
#include "cli/image/webp_writer.h"

#include <webp/encode.h>

#include "cli/image/image_checks.h"

namespace cli::image::detail {
namespace {

constexpr int kMostWebpSide = WEBP_MAX_DIMENSION;

// Frees what libwebp allocated, whatever happens.
struct Encoding {
    // Both are initialized in the constructor, so the destructor can free them after a failure at
    // any later step.
    WebPPicture picture{};
    WebPMemoryWriter writer{};
    Encoding() {
        WebPPictureInit(&picture);
        WebPMemoryWriterInit(&writer);
    }
    ~Encoding() {
        WebPPictureFree(&picture);
        WebPMemoryWriterClear(&writer);
    }
    Encoding(const Encoding &) = delete;
    Encoding &operator=(const Encoding &) = delete;
};

} // namespace

std::vector<uint8_t> encodeWebp(const RgbaImage &image, int quality, const std::string &name) {
    checkRgbaImage(image, name);
    if (image.width < 1 || image.height < 1)
        throw ImageError(name + ": nothing to write (the image is empty)");
    if (image.width > kMostWebpSide || image.height > kMostWebpSide)
        throw ImageError(name + ": a WebP file holds at most " + std::to_string(kMostWebpSide) +
                         " pixels a side; the image is " + std::to_string(image.width) + " x " +
                         std::to_string(image.height));
    WebPConfig config;
    if (!WebPConfigInit(&config))
        throw ImageError(name + ": cannot encode WebP (libwebp version mismatch)");
    // Quality 0 selects lossless; any other value is passed on, so 80 gives lossless 0 and quality
    // 80.0.
    config.lossless = quality == 0 ? 1 : 0;
    config.quality = quality == 0 ? 75.0f : float(quality); // lossless: the effort
    config.exact = 1; // the color under transparent pixels is kept as well
    Encoding encoding;
    // The import fills the ARGB plane from these three fields, so they must be set before it. A
    // row is width * 4 bytes, without padding.
    encoding.picture.use_argb = 1;
    encoding.picture.width = image.width;
    encoding.picture.height = image.height;
    if (!WebPPictureImportRGBA(&encoding.picture, image.pixels.data(), image.width * 4))
        throw ImageError(name + ": out of memory encoding WebP");
    encoding.picture.writer = WebPMemoryWrite;
    encoding.picture.custom_ptr = &encoding.writer;
    if (!WebPEncode(&config, &encoding.picture))
        throw ImageError(name + ": cannot encode WebP (libwebp error " +
                         std::to_string(int(encoding.picture.error_code)) + ")");
    // Copied, because encoding frees the writer's buffer on return.
    return std::vector<uint8_t>(encoding.writer.mem, encoding.writer.mem + encoding.writer.size);
}

} // namespace cli::image::detail
