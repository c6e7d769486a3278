#include "cli/engine/direct_engine.h"

#include "cli/engine/direct_tiles.h"
#include "cli/engine/parallel_rows.h"
#include "cli/base/work_pool.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace cli {

namespace {

// Rows of field `parity` (step 2), or of the frame (step 1).
int64_t rowsOfField(int64_t height, int step, int parity) {
    return step == 1 ? height : (height - parity + 1) / 2;
}

// Field rows at a time whose boxes one table window serves.
constexpr int64_t CHUNK_ROWS = 256;

// The frame, one field at a time (the whole frame without fields), in chunks
// of field rows. For each chunk a summed-area table is built over the window
// of field rows its boxes can reach: entry (t, i, c) holds the sum of channel
// c over the window's first t rows and the columns before i, modulo 2^bits of
// Sum. A box sum formed from four entries with the same wrap-around is exact
// whenever the true sum fits Sum, which directSumBits guarantees for every box
// the rule can ask for.
//
// The result is written into the image, which holds the input on entry. The
// next chunk's window reaches back `reach` rows into this chunk, so this
// chunk's last `reach` rows are staged and written only once that window is
// built; a chunk is never shorter than the reach, so no later window reads
// them. Only out-of-focus pixels with a radius of 1 or more change.
template <typename Sum> class WindowedFilter {
public:
    WindowedFilter(cli::image::RgbaImage &image, const cli::image::DepthImage &depth,
                   const FocusRule &rule, int step)
        : image_(image), depth_(depth), rule_(rule), step_(step), width_(image.width),
          stride_((width_ + 1) * 3) {
        const int64_t fieldRows = rowsOfField(image.height, step, 0);
        reach_ = std::min<int64_t>(std::max<int32_t>(rule.blurAmount, 0), fieldRows);
        chunk_ = std::max(CHUNK_ROWS, reach_);
        // A window that would hold the whole field anyway takes it in one
        // chunk, with nothing staged.
        if (chunk_ + 2 * reach_ >= fieldRows)
            chunk_ = std::max<int64_t>(fieldRows, 1);
        const int64_t windowRows = std::min(fieldRows, chunk_ + 2 * reach_);
        table_.resize(static_cast<size_t>((windowRows + 1) * stride_));
        if (chunk_ < fieldRows)
            for (auto &stage : staged_)
                stage.resize(static_cast<size_t>(reach_ * width_ * 4));
    }

    // Run by every thread of the team.
    void run(int index, int count, PhaseBarrier &barrier) {
        int stage = 0;
        for (int parity = 0; parity < step_; ++parity) {
            const int64_t fieldRows = rowsOfField(image_.height, step_, parity);
            for (int64_t begin = 0; begin < fieldRows; begin += chunk_) {
                const int64_t end = std::min(fieldRows, begin + chunk_);
                const int64_t top = std::max<int64_t>(0, begin - reach_);
                const int64_t bottom = std::min(fieldRows, end + reach_);
                buildRows(parity, top, bottom, index, count);
                barrier.arriveAndWait();
                sumColumns(bottom - top, index, count);
                barrier.arriveAndWait();
                // The previous chunk's staged rows, now that no window reads them.
                if (begin > 0)
                    unstage(parity, begin - std::min(reach_, chunk_), begin, 1 - stage, index,
                            count);
                const bool last = end == fieldRows;
                const int64_t stagedFrom = last ? end : end - reach_;
                filterRows(parity, begin, end, top, fieldRows, stagedFrom, stage, index, count);
                barrier.arriveAndWait();
                if (last)
                    break;
                stage = 1 - stage;
            }
            stage = 0;
        }
    }

private:
    Sum *tableRow(int64_t t) { return table_.data() + t * stride_; }

    int64_t frameRow(int parity, int64_t j) const { return j * step_ + parity; }

    // Window row t + 1 from field row top + t: the prefix along the row.
    void buildRows(int parity, int64_t top, int64_t bottom, int index, int count) {
        if (index == 0)
            std::fill_n(tableRow(0), stride_, Sum{0});
        const auto [first, last] = shareOf(bottom - top, index, count);
        for (int64_t t = first; t < last; ++t) {
            const uint8_t *source = image_.pixels.data() + frameRow(parity, top + t) * width_ * 4;
            Sum *row = tableRow(t + 1);
            Sum r = 0, g = 0, b = 0;
            row[0] = row[1] = row[2] = 0;
            for (int64_t x = 0; x < width_; ++x) {
                r = static_cast<Sum>(r + source[x * 4 + 0]);
                g = static_cast<Sum>(g + source[x * 4 + 1]);
                b = static_cast<Sum>(b + source[x * 4 + 2]);
                row[(x + 1) * 3 + 0] = r;
                row[(x + 1) * 3 + 1] = g;
                row[(x + 1) * 3 + 2] = b;
            }
        }
    }

    // Then the prefix down each column, each thread down its own columns.
    void sumColumns(int64_t rows, int index, int count) {
        const auto [first, last] = shareOf(stride_, index, count);
        for (int64_t t = 1; t <= rows; ++t) {
            const Sum *above = tableRow(t - 1);
            Sum *row = tableRow(t);
            for (int64_t k = first; k < last; ++k)
                row[k] = static_cast<Sum>(row[k] + above[k]);
        }
    }

    // Field rows [begin, end) of the chunk; the rows from stagedFrom on go to
    // the stage, a copy of their input with the changed pixels.
    void filterRows(int parity, int64_t begin, int64_t end, int64_t top, int64_t fieldRows,
                    int64_t stagedFrom, int stage, int index, int count) {
        const auto [first, last] = shareOf(end - begin, index, count);
        for (int64_t j = begin + first; j < begin + last; ++j) {
            const int64_t y = frameRow(parity, j);
            uint8_t *row = image_.pixels.data() + y * width_ * 4;
            uint8_t *out = row;
            if (j >= stagedFrom) {
                out = staged_[stage].data() + (j - stagedFrom) * width_ * 4;
                std::copy_n(row, width_ * 4, out);
            }
            const float *depthRow = depth_.depth.data() + y * width_;
            for (int64_t x = 0; x < width_; ++x) {
                const double d = depthRow[x];
                if (isInFocus(rule_, d))
                    continue;
                const int64_t r = blurRadius(rule_, d);
                if (r <= 0)
                    continue;
                // The module's window: each reach clipped to the frame (and field).
                const int64_t above = std::min(r, j), below = std::min(r, fieldRows - 1 - j);
                const int64_t left = std::min(r, x), right = std::min(r, width_ - 1 - x);
                const Sum count = static_cast<Sum>((above + below + 1) * (left + right + 1));
                const Sum *upper = tableRow(j - above - top);
                const Sum *lower = tableRow(j + below + 1 - top);
                const int64_t i0 = (x - left) * 3, i1 = (x + right + 1) * 3;
                for (int c = 0; c < 3; ++c) {
                    const Sum sum = static_cast<Sum>(lower[i1 + c] - lower[i0 + c] - upper[i1 + c] +
                                                     upper[i0 + c]);
                    out[x * 4 + c] = static_cast<uint8_t>(sum / count);
                }
            }
        }
    }

    // Field rows [from, to) back from the stage into the image.
    void unstage(int parity, int64_t from, int64_t to, int stage, int index, int count) {
        const auto [first, last] = shareOf(to - from, index, count);
        for (int64_t j = from + first; j < from + last; ++j)
            std::copy_n(staged_[stage].data() + (j - from) * width_ * 4, width_ * 4,
                        image_.pixels.data() + frameRow(parity, j) * width_ * 4);
    }

    cli::image::RgbaImage &image_;
    const cli::image::DepthImage &depth_;
    const FocusRule rule_;
    const int step_;
    const int64_t width_;
    const int64_t stride_;
    int64_t reach_ = 0;
    int64_t chunk_ = 0;
    std::vector<Sum> table_;
    std::vector<uint8_t> staged_[2];
};

template <typename Sum>
void filterInPlace(cli::image::RgbaImage &image, const cli::image::DepthImage &depth,
                   const FocusRule &rule, int step, int threads) {
    WindowedFilter<Sum> filter(image, depth, rule, step);
    onTeam(threads,
           [&](int index, int count, PhaseBarrier &barrier) { filter.run(index, count, barrier); });
}

void checkSizes(const cli::image::RgbaImage &color, const cli::image::DepthImage &depth) {
    if (color.width != depth.width || color.height != depth.height ||
        color.pixels.size() != static_cast<size_t>(color.width) * color.height * 4 ||
        depth.depth.size() != static_cast<size_t>(depth.width) * depth.height)
        throw std::invalid_argument("the direct engine needs color and depth of one size");
}

} // namespace

int directSumBits(int width, int height, bool fields, int32_t blurAmount) {
    // The largest box: 2 blurAmount + 1 samples a side, clipped to the frame's
    // width and to the rows of its larger field.
    const uint64_t side = 2 * static_cast<uint64_t>(std::max(blurAmount, 0)) + 1;
    const uint64_t rows =
        static_cast<uint64_t>(rowsOfField(std::max(height, 0), fields ? 2 : 1, 0));
    const uint64_t samples = std::min<uint64_t>(side, static_cast<uint64_t>(std::max(width, 0))) *
                             std::min<uint64_t>(side, rows);
    return samples * 255u <= UINT32_MAX ? 32 : 64;
}

cli::image::RgbaImage renderDirect(cli::image::RgbaImage &&color,
                                   const cli::image::DepthImage &depth, const FocusRule &rule,
                                   bool fields, int threads, int sumBits) {
    checkSizes(color, depth);
    cli::image::RgbaImage image = std::move(color);
    // A radius is never above blurAmount: with none above 0 every pixel stays.
    if (image.width == 0 || image.height == 0 || rule.blurAmount <= 0)
        return image;
    const int step = fields ? 2 : 1;
    if (sumBits == 0 &&
        detail::tiledFilterTakes(image.width, image.height, step, rule.blurAmount)) {
        // On one thread anyway (every helper busy with frames of its own, as
        // in a sequence), the result goes over the color: no frame-sized
        // buffer more to fill and to read back.
        if ((threads == 1 || !workHelperFree()) &&
            detail::filterTiledInPlace(image, depth, rule, step))
            return image;
        return detail::filterTiled(image, depth, rule, step, threads != 1);
    }
    if (sumBits == 0)
        sumBits = directSumBits(image.width, image.height, fields, rule.blurAmount);
    if (sumBits == 16)
        filterInPlace<uint16_t>(image, depth, rule, step, threads);
    else if (sumBits == 32)
        filterInPlace<uint32_t>(image, depth, rule, step, threads);
    else
        filterInPlace<uint64_t>(image, depth, rule, step, threads);
    return image;
}

cli::image::RgbaImage renderDirect(const cli::image::RgbaImage &color,
                                   const cli::image::DepthImage &depth, const FocusRule &rule,
                                   bool fields, int threads) {
    checkSizes(color, depth);
    const int step = fields ? 2 : 1;
    if (color.width > 0 && color.height > 0 && rule.blurAmount > 0 &&
        detail::tiledFilterTakes(color.width, color.height, step, rule.blurAmount))
        return detail::filterTiled(color, depth, rule, step, threads != 1);
    return renderDirect(cli::image::RgbaImage(color), depth, rule, fields, threads);
}

} // namespace cli
