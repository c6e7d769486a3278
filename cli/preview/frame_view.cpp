/*
 * Cuts a rectangle out of an RGBA frame and shrinks it by averaging whole blocks of pixels. The
 * region is checked first, because the loops rely on its bounds and on each view pixel covering at
 * least one frame pixel. Column edges and reciprocals are worked out once, then groups of rows are
 * handed to the work pool, each row being either copied or averaged.
 */
#include "cli/preview/frame_view.h"

#include "cli/base/work_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace cli::preview {

namespace {

constexpr size_t ROWS_PER_PART = 32;

// The first frame pixel of view pixel `i` of `count` over `length` pixels from `origin`.
int64_t edge(int64_t origin, int64_t length, int64_t count, int64_t i) {
    // Ten pixels cut into four give the edges 0, 2, 5, 7, 10, so widths of 2, 3, 2, 3 with no gap
    // or overlap. The product is taken in 64 bits, as it could exceed an int.
    return origin + length * i / count;
}

} // namespace

cli::image::RgbaImage frameView(const cli::image::RgbaImage &frame, const FrameRegion &region) {
    const FrameRegion &r = region;
    if (r.width < 1 || r.height < 1 || r.outWidth < 1 || r.outHeight < 1)
        throw std::invalid_argument("the view is empty");
    // Subtracting from the frame's size, with x and y already known not to be negative, avoids the
    // overflow that x + width could cause.
    if (r.x < 0 || r.y < 0 || r.width > frame.width - r.x || r.height > frame.height - r.y)
        throw std::invalid_argument("the view reaches beyond the frame");
    // This also ensures that no view pixel covers zero frame pixels, so the count used below is at
    // least 1.
    if (r.outWidth > r.width || r.outHeight > r.height)
        throw std::invalid_argument("the view is larger than its part of the frame");

    cli::image::RgbaImage view;
    view.width = r.outWidth;
    view.height = r.outHeight;
    view.pixels.resize(static_cast<size_t>(r.outWidth) * r.outHeight * 4);
    const int64_t frameRow = static_cast<int64_t>(frame.width) * 4;
    // The columns each view pixel covers, and 1 / n for every count of pixels
    // a view pixel can cover.
    std::vector<int64_t> columns(static_cast<size_t>(r.outWidth) + 1);
    // One edge more than there are columns: pixel ox covers columns[ox] up to, but not including,
    // columns[ox + 1].
    for (int64_t ox = 0; ox <= r.outWidth; ++ox)
        columns[ox] = edge(r.x, r.width, r.outWidth, ox);
    // Rounded up to the largest block possible: 10 columns into 4 gives at most 3. Entry 0 of the
    // table is never used.
    const int64_t widest = (r.width + r.outWidth - 1) / r.outWidth;
    const int64_t tallest = (r.height + r.outHeight - 1) / r.outHeight;
    std::vector<double> reciprocal(static_cast<size_t>(widest * tallest) + 1);
    for (size_t n = 1; n < reciprocal.size(); ++n)
        reciprocal[n] = 1.0 / static_cast<double>(n);
    // Rounded up, so 70 rows make 3 parts, the last with 6 rows.
    const size_t parts = (static_cast<size_t>(r.outHeight) + ROWS_PER_PART - 1) / ROWS_PER_PART;
    // Parts write separate rows of the view and only read what they share, so they need no lock.
    runParts(parts, [&](size_t part) {
        const int64_t firstRow = static_cast<int64_t>(part * ROWS_PER_PART);
        const int64_t endRow = std::min<int64_t>(r.outHeight, firstRow + ROWS_PER_PART);
        for (int64_t oy = firstRow; oy < endRow; ++oy) {
            uint8_t *out = view.pixels.data() + oy * r.outWidth * 4;
            const int64_t y0 = edge(r.y, r.height, r.outHeight, oy);
            const int64_t y1 = edge(r.y, r.height, r.outHeight, oy + 1);
            // Decided row by row: at full width, a view row that covers a single frame row is
            // copied even when other rows are averaged.
            if (r.outWidth == r.width && y1 == y0 + 1) {
                std::memcpy(out, frame.pixels.data() + y0 * frameRow + int64_t{r.x} * 4,
                            static_cast<size_t>(r.width) * 4);
                continue;
            }
            const uint8_t *top = frame.pixels.data() + y0 * frameRow;
            for (int64_t ox = 0; ox < r.outWidth; ++ox) {
                const int64_t x0 = columns[ox], x1 = columns[ox + 1];
                uint32_t sum[4] = {0, 0, 0, 0};
                for (const uint8_t *row = top; row < top + (y1 - y0) * frameRow; row += frameRow)
                    for (const uint8_t *in = row + x0 * 4; in < row + x1 * 4; in += 4)
                        for (int c = 0; c < 4; ++c)
                            sum[c] += in[c];
                // (sum + count / 2) / count from a reciprocal: the product
                // lies within 2^-40 of the quotient, which is whole or at least
                // 1 / count above one, so adding 2^-20 and truncating gives it.
                const uint32_t count = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
                const double share = reciprocal[count];
                // Halves round up: values 3 and 4 sum to 7, and (7 + 1) / 2 gives 4. Alpha is
                // averaged like the colors, without weighting them.
                for (int c = 0; c < 4; ++c)
                    out[ox * 4 + c] = static_cast<uint8_t>(
                        static_cast<double>(sum[c] + count / 2) * share + 1.0 / (1 << 20));
            }
        }
    });
    return view;
}

} // namespace cli::preview
