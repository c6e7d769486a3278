#include "cli/image/webp_reader.h"

#include <webp/decode.h>

#include <cstring>

#include "cli/image/image_limits.h"

namespace cli::image::detail {

bool isWebp(const uint8_t *data, size_t size) {
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

RgbaImage decodeWebp(const uint8_t *data, size_t size, const std::string &name) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK)
        throw ImageError(name + ": corrupt or truncated WebP file");
    if (features.has_animation)
        throw ImageError(name + ": an animated WebP file; the tool reads stills");
    checkImageSize(name, features.width, features.height);
    RgbaImage image;
    image.width = features.width;
    image.height = features.height;
    image.pixels.resize(size_t(image.width) * size_t(image.height) * 4);
    if (!WebPDecodeRGBAInto(data, size, image.pixels.data(), image.pixels.size(), image.width * 4))
        throw ImageError(name + ": corrupt or truncated WebP file");
    return image;
}

} // namespace cli::image::detail
