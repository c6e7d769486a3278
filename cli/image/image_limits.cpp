/*
 * Holds the process-wide pixel limit and checks image sizes against it. The limit is atomic, so it
 * can be changed while other threads read images; each check uses the value current at that
 * moment.
 */
#include "cli/image/image_limits.h"

#include <atomic>

namespace cli::image {

namespace {
std::atomic<int64_t> pixelLimit{kDefaultMaxPixels};
}

void setMaxPixels(int64_t pixels) {
    pixelLimit.store(pixels);
}

int64_t maxPixels() {
    return pixelLimit.load();
}

namespace detail {

void checkImageSize(const std::string &path, int64_t width, int64_t height) {
    // This order matters: once both sides are within 1 to 65536, their product is at most 2^32 and
    // cannot overflow int64_t in the last test.
    if (width < 1 || height < 1)
        throw ImageError(path + ": the image is empty (" + std::to_string(width) + " x " +
                         std::to_string(height) + ")");
    if (width > kMaxSide || height > kMaxSide)
        throw ImageError(path + ": the image is too large (" + std::to_string(width) + " x " +
                         std::to_string(height) + "; a side has at most " +
                         std::to_string(kMaxSide) + " pixels)");
    if (width * height > maxPixels())
        throw ImageError(path + ": the image is too large (" + std::to_string(width) + " x " +
                         std::to_string(height) + "; the limit is " + std::to_string(maxPixels()) +
                         " pixels, raised with --max-pixels)");
}

} // namespace detail

} // namespace cli::image
