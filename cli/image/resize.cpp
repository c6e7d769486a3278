/*
 * Resizes an RGBA image in two passes, first along each row and then down the columns, using
 * weights computed once per axis by `areaTaps`. The first pass keeps its sums as doubles, so
 * rounding to bytes happens only once, at the end. The four channels are averaged independently,
 * colors not weighted by alpha.
 */
#include "cli/image/resize.h"

#include <algorithm>
#include <cmath>

namespace cli::image::detail {
namespace {

struct Tap {
    int source;
    double weight;
};

// For each output index, the input indices it covers and their shares.
std::vector<std::vector<Tap>> areaTaps(int sourceLength, int length) {
    auto taps = std::vector<std::vector<Tap>>(size_t(length));
    const double step = double(sourceLength) / double(length);
    for (int j = 0; j < length; ++j) {
        // Going from 5 to 2, step is 2.5: output 0 spans [0, 2.5) and takes inputs 0, 1 and 2 with
        // weights 0.4, 0.4 and 0.2.
        const double begin = j * step, end = (j + 1) * step;
        const int first = int(std::floor(begin));
        // An input starting exactly at `end` is left out; the min stops a rounded-up `end` from
        // indexing past the source.
        const int last = std::min(sourceLength - 1, int(std::ceil(end)) - 1);
        for (int i = first; i <= last; ++i) {
            const double overlap = std::min(end, i + 1.0) - std::max(begin, double(i));
            if (overlap > 0.0)
                taps[size_t(j)].push_back({i, overlap / step});
        }
    }
    return taps;
}

} // namespace

RgbaImage resizeByArea(const RgbaImage &image, int width, int height) {
    if (width == image.width && height == image.height)
        return image;
    const auto columns = areaTaps(image.width, width);
    const auto rows = areaTaps(image.height, height);

    // Already at the output width but still at the source height, so the second pass indexes it by
    // `tap.source` as row.
    std::vector<double> across(size_t(image.height) * size_t(width) * 4, 0.0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < width; ++x)
            for (const Tap &tap : columns[size_t(x)])
                for (int c = 0; c < 4; ++c)
                    across[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)] +=
                        tap.weight *
                        image.pixels[(size_t(y) * size_t(image.width) + size_t(tap.source)) * 4 +
                                     size_t(c)];

    RgbaImage resized;
    resized.width = width;
    resized.height = height;
    resized.pixels.resize(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                double sum = 0.0;
                for (const Tap &tap : rows[size_t(y)])
                    sum += tap.weight *
                           across[(size_t(tap.source) * size_t(width) + size_t(x)) * 4 + size_t(c)];
                // Halves round up, 127.5 to 128; the clamp keeps floating-point drift within the
                // byte's range before the cast.
                resized.pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)] =
                    uint8_t(std::clamp(std::floor(sum + 0.5), 0.0, 255.0));
            }
    return resized;
}

} // namespace cli::image::detail
