#include "cli/image/webp_reader.h"

#include <webp/decode.h>

#include <memory>

#include "cli/image/image_limits.h"

namespace cli::image::detail {

RgbaImage decodeWebp(const uint8_t *data, size_t size, const std::string &name) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK)
        throw ImageError(name + ": corrupt or truncated WebP file");
    if (features.has_animation)
        throw ImageError(name + ": an animated WebP file; the tool reads stills");
    checkImageSize(name, features.width, features.height);
    // Decoded into libwebp's own buffer, untouched until the decoder fills it,
    // so a header that claims more than the file holds costs no memory.
    int width = 0, height = 0;
    const std::unique_ptr<uint8_t, void (*)(void *)> decoded(
        WebPDecodeRGBA(data, size, &width, &height), WebPFree);
    if (!decoded)
        throw ImageError(name + ": corrupt or truncated WebP file");
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(decoded.get(), decoded.get() + size_t(width) * size_t(height) * 4);
    return image;
}

} // namespace cli::image::detail
