#include "direct_engine.h"

#include "parallel_rows.h"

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

// One summed-area table per field (one for the whole frame without fields):
// entry (j, i, c) holds the sum of channel c over the field's rows before j
// and the columns before i, modulo 2^bits of Sum. A box sum formed from four
// entries with the same wrap-around is exact whenever the true sum fits Sum,
// which directSumBits guarantees for every box the rule can ask for.
template <typename Sum> class FieldTables {
public:
    FieldTables(const lensmist_image::RgbaImage &colour, int step, int threads)
        : width_(colour.width), step_(step) {
        const int64_t stride = (width_ + 1) * 3;
        for (int parity = 0; parity < step_; ++parity) {
            rows_[parity] = rowsOfField(colour.height, step_, parity);
            offset_[parity] = parity == 0 ? 0 : (rows_[0] + 1) * stride;
        }
        const int64_t total = offset_[step_ - 1] + (rows_[step_ - 1] + 1) * stride;
        table_.assign(static_cast<size_t>(total), Sum{0});

        // Row prefixes, each table row from its own frame row.
        const int64_t fieldRowCount = rows_[0] + (step_ == 2 ? rows_[1] : 0);
        parallelRanges(fieldRowCount, threads, [&](int64_t begin, int64_t end) {
            for (int64_t n = begin; n < end; ++n) {
                const int parity = n < rows_[0] ? 0 : 1;
                const int64_t j = parity == 0 ? n : n - rows_[0];
                const int64_t y = j * step_ + parity;
                const uint8_t *source = colour.pixels.data() + y * width_ * 4;
                Sum *row = entry(parity, j + 1, 0);
                Sum r = 0, g = 0, b = 0;
                for (int64_t x = 0; x < width_; ++x) {
                    r += source[x * 4 + 0];
                    g += source[x * 4 + 1];
                    b += source[x * 4 + 2];
                    row[(x + 1) * 3 + 0] = r;
                    row[(x + 1) * 3 + 1] = g;
                    row[(x + 1) * 3 + 2] = b;
                }
            }
        });
        // Column prefixes, each thread down its own columns of every table.
        parallelRanges(stride, threads, [&](int64_t begin, int64_t end) {
            for (int parity = 0; parity < step_; ++parity)
                for (int64_t j = 1; j <= rows_[parity]; ++j) {
                    const Sum *above = entry(parity, j - 1, 0);
                    Sum *row = entry(parity, j, 0);
                    for (int64_t k = begin; k < end; ++k)
                        row[k] += above[k];
                }
        });
    }

    int64_t rows(int parity) const { return rows_[parity]; }

    // Sums of the three channels over field rows [j0, j1) and columns [i0, i1).
    void boxSums(int parity, int64_t j0, int64_t j1, int64_t i0, int64_t i1, Sum (&sums)[3]) const {
        const Sum *top = entry(parity, j0, 0);
        const Sum *bottom = entry(parity, j1, 0);
        for (int c = 0; c < 3; ++c)
            sums[c] = static_cast<Sum>(bottom[i1 * 3 + c] - bottom[i0 * 3 + c] - top[i1 * 3 + c] +
                                       top[i0 * 3 + c]);
    }

private:
    Sum *entry(int parity, int64_t j, int64_t i) {
        return table_.data() + offset_[parity] + (j * (width_ + 1) + i) * 3;
    }
    const Sum *entry(int parity, int64_t j, int64_t i) const {
        return table_.data() + offset_[parity] + (j * (width_ + 1) + i) * 3;
    }

    int64_t width_;
    int step_;
    int64_t rows_[2] = {0, 0};
    int64_t offset_[2] = {0, 0};
    std::vector<Sum> table_;
};

// Writes the result into `image`, which holds the input colour on entry. Each
// out-of-focus pixel with a radius of 1 or more gets the floor of its box's
// mean; every other pixel keeps its colour, as in the module's pass.
template <typename Sum>
void filterInPlace(lensmist_image::RgbaImage &image, const lensmist_image::DepthImage &depth,
                   const FocusRule &rule, int step, int threads) {
    const FieldTables<Sum> tables(image, step, threads);
    const int64_t width = image.width;
    parallelRanges(image.height, threads, [&](int64_t begin, int64_t end) {
        for (int64_t y = begin; y < end; ++y) {
            const int parity = static_cast<int>(y % step);
            const int64_t j = y / step;
            const int64_t fieldRows = tables.rows(parity);
            const float *depthRow = depth.depth.data() + y * width;
            uint8_t *out = image.pixels.data() + y * width * 4;
            for (int64_t x = 0; x < width; ++x) {
                const double d = depthRow[x];
                if (isInFocus(rule, d))
                    continue;
                const int64_t r = blurRadius(rule, d);
                if (r <= 0)
                    continue;
                // The module's window: each reach clipped to the frame (and field).
                const int64_t above = std::min(r, j);
                const int64_t below = std::min(r, fieldRows - 1 - j);
                const int64_t left = std::min(r, x);
                const int64_t right = std::min(r, width - 1 - x);
                const Sum count = static_cast<Sum>((above + below + 1) * (left + right + 1));
                Sum sums[3];
                tables.boxSums(parity, j - above, j + below + 1, x - left, x + right + 1, sums);
                out[x * 4 + 0] = static_cast<uint8_t>(sums[0] / count);
                out[x * 4 + 1] = static_cast<uint8_t>(sums[1] / count);
                out[x * 4 + 2] = static_cast<uint8_t>(sums[2] / count);
            }
        }
    });
}

void checkSizes(const lensmist_image::RgbaImage &colour, const lensmist_image::DepthImage &depth) {
    if (colour.width != depth.width || colour.height != depth.height ||
        colour.pixels.size() != static_cast<size_t>(colour.width) * colour.height * 4 ||
        depth.depth.size() != static_cast<size_t>(depth.width) * depth.height)
        throw std::invalid_argument("the direct engine needs colour and depth of one size");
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

size_t directTableBytes(int width, int height, bool fields, int32_t blurAmount) {
    const int step = fields ? 2 : 1;
    size_t entries = 0;
    for (int parity = 0; parity < step; ++parity)
        entries += static_cast<size_t>(rowsOfField(height, step, parity) + 1) *
                   (static_cast<size_t>(width) + 1) * 3;
    return entries * (directSumBits(width, height, fields, blurAmount) / 8);
}

lensmist_image::RgbaImage renderDirect(lensmist_image::RgbaImage &&colour,
                                       const lensmist_image::DepthImage &depth,
                                       const FocusRule &rule, bool fields, int threads,
                                       int sumBits) {
    checkSizes(colour, depth);
    lensmist_image::RgbaImage image = std::move(colour);
    if (image.width == 0 || image.height == 0)
        return image;
    const int step = fields ? 2 : 1;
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

lensmist_image::RgbaImage renderDirect(const lensmist_image::RgbaImage &colour,
                                       const lensmist_image::DepthImage &depth,
                                       const FocusRule &rule, bool fields, int threads) {
    return renderDirect(lensmist_image::RgbaImage(colour), depth, rule, fields, threads);
}

} // namespace cli
