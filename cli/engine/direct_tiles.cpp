#include "cli/engine/direct_tiles.h"

#include "cli/base/work_pool.h"
#include "cli/base/mapped_pages.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LENSMIST_TILED_FILTER 1
#define LENSMIST_AVX2 __attribute__((target("avx2")))
#else
#define LENSMIST_TILED_FILTER 0
#endif

namespace cli::detail {

namespace {

int64_t rowsOfField(int64_t height, int step, int parity) {
    return step == 1 ? height : (height - parity + 1) / 2;
}

// The most samples a box can hold: 2 blurAmount + 1 a side, clipped to the
// frame's width and to the rows of its larger field.
uint64_t largestBox(int width, int height, int step, int32_t blurAmount) {
    const uint64_t side = 2 * static_cast<uint64_t>(std::max(blurAmount, 0)) + 1;
    const uint64_t rows = static_cast<uint64_t>(rowsOfField(std::max(height, 0), step, 0));
    return std::min<uint64_t>(side, static_cast<uint64_t>(std::max(width, 0))) *
           std::min<uint64_t>(side, rows);
}

#if LENSMIST_TILED_FILTER

// Bytes of a tile's rolling table that stay in a core's own cache.
constexpr int64_t TABLE_BYTES = 512 * 1024;
// Tiles per thread of the pool, so that a thread that finishes early finds more.
constexpr int64_t TILES_PER_THREAD = 4;

// Field rows [j0, j1) of field `parity`, columns [x0, x1).
struct Tile {
    int parity;
    int64_t x0, x1, j0, j1;
};

struct Frame {
    const uint8_t *color;
    const float *depth;
    uint8_t *out;
    int64_t width;
    int64_t fieldRows[2];
    int step;
    int64_t rowReach;    // the most rows a box reaches above or below
    int64_t columnReach; // the most columns it reaches to either side
    FocusRule rule;
};

// A tile's table and rows, reused by the next tile.
struct Scratch {
    std::vector<uint32_t> table;
    std::vector<int32_t> radii;
    std::vector<double> reciprocal; // 1 / n
    // For each radius up to the reach, on the row being filtered: the table
    // rows above and below the box and 1 / its height.
    std::vector<const uint32_t *> upper, lower;
    std::vector<double> rowShare;
};

// Added to a quotient taken as sum x (1 / height) x (1 / width): the three
// roundings leave it within 2^-42 of the true quotient, which lies on a whole
// number or at least 1 / count above one; with count below 2^20 and the sum
// below 2^24 (at most 255 x 2^16), truncating quotient + 2^-20 gives the
// integer quotient exactly.
constexpr double QUOTIENT_NUDGE = 1.0 / (1 << 20);

// The radius of each pixel of a row, 0 where the pixel stays: the rule of
// depth/blur_radius.h, four depths at a time in the same double arithmetic.
LENSMIST_AVX2 void rowRadii(const FocusRule &rule, const float *depth, int64_t count,
                            int32_t *radii) {
    const __m256d nearDepth = _mm256_set1_pd(rule.nearDepth);
    const __m256d farDepth = _mm256_set1_pd(rule.farDepth);
    const __m256d area = _mm256_set1_pd(rule.focusArea);
    const __m256d amount = _mm256_set1_pd(static_cast<double>(rule.blurAmount));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    int64_t x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m256d d = _mm256_cvtps_pd(_mm_loadu_ps(depth + x));
        const __m256d atOrPastNear = _mm256_cmp_pd(d, nearDepth, _CMP_GE_OQ);
        const __m256d pastFar = _mm256_cmp_pd(d, farDepth, _CMP_GT_OQ);
        const __m256d inFocus = _mm256_andnot_pd(pastFar, atOrPastNear);
        const __m256d distance =
            _mm256_blendv_pd(_mm256_sub_pd(nearDepth, d), _mm256_sub_pd(d, farDepth), atOrPastNear);
        __m256d t = _mm256_div_pd(distance, area);
        t = _mm256_and_pd(t, _mm256_cmp_pd(t, zero, _CMP_GE_OQ)); // NaN, negative: 0
        t = _mm256_blendv_pd(one, t, _mm256_cmp_pd(t, one, _CMP_LT_OQ));
        t = _mm256_andnot_pd(inFocus, t); // in focus: radius 0
        _mm_storeu_si128(reinterpret_cast<__m128i *>(radii + x),
                         _mm256_cvttpd_epi32(_mm256_mul_pd(amount, t)));
    }
    for (; x < count; ++x)
        radii[x] = isInFocus(rule, depth[x]) ? 0 : blurRadius(rule, depth[x]);
}

// Table entry (b, i), four lanes (R, G, B and the unused alpha): the sums over
// field rows [origin, b) and the tile window's first i columns, modulo 2^32.
// Boundary b lives in slot (b - origin) mod slots.
class RollingTable {
public:
    RollingTable(Scratch &scratch, int64_t columns, int64_t slots, int64_t origin)
        : stride_((columns + 1) * 4), slots_(slots), origin_(origin) {
        scratch.table.resize(static_cast<size_t>(slots * stride_));
        data_ = scratch.table.data();
        std::fill_n(row(origin), stride_, 0u);
    }

    uint32_t *row(int64_t boundary) { return data_ + slotOf(boundary) * stride_; }
    int64_t slotOf(int64_t boundary) const { return (boundary - origin_) % slots_; }
    uint32_t *slotRow(int64_t slot) { return data_ + slot * stride_; }
    int64_t slots() const { return slots_; }

private:
    int64_t stride_, slots_, origin_;
    uint32_t *data_;
};

// Boundary b + 1 from boundary b and the columns of one row of pixels.
LENSMIST_AVX2 void addRow(const uint8_t *pixels, int64_t columns, const uint32_t *above,
                          uint32_t *row) {
    __m128i running = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(row), running);
    for (int64_t i = 0; i < columns; ++i) {
        int32_t pixel;
        std::memcpy(&pixel, pixels + i * 4, 4);
        running = _mm_add_epi32(running, _mm_cvtepu8_epi32(_mm_cvtsi32_si128(pixel)));
        const __m128i sum = _mm_add_epi32(
            running, _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + (i + 1) * 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + (i + 1) * 4), sum);
    }
}

// Where a tile's results go. Beside the input: the frame's output rows. In
// place: the input rows themselves, but for the columns from `stageFrom` on,
// which the next tile to the right still reads as input: those go to the
// stage, a row of (x1 - stageFrom) pixels a field row.
struct TileOutput {
    bool inPlace = false;
    int64_t stageFrom = 0;
    uint8_t *stage = nullptr;
};

LENSMIST_AVX2 void filterTile(const Frame &frame, const Tile &tile, Scratch &scratch,
                              const TileOutput &output) {
    const int64_t width = frame.width, reach = frame.rowReach;
    const int64_t rows = frame.fieldRows[tile.parity];
    const int64_t left0 = std::max<int64_t>(0, tile.x0 - frame.columnReach);
    const int64_t right0 = std::min(width, tile.x1 + frame.columnReach);
    const int64_t columns = right0 - left0;
    const int64_t origin = std::max<int64_t>(0, tile.j0 - reach);
    RollingTable table(scratch, columns, 2 * reach + 2, origin);
    scratch.radii.resize(static_cast<size_t>(tile.x1 - tile.x0));
    int32_t *radii = scratch.radii.data();
    const int64_t longest = 2 * std::max(reach, frame.columnReach) + 2;
    if (static_cast<int64_t>(scratch.reciprocal.size()) < longest) {
        scratch.reciprocal.resize(static_cast<size_t>(longest));
        for (int64_t n = 1; n < longest; ++n)
            scratch.reciprocal[n] = 1.0 / static_cast<double>(n);
    }
    scratch.upper.resize(static_cast<size_t>(reach + 1));
    scratch.lower.resize(static_cast<size_t>(reach + 1));
    scratch.rowShare.resize(static_cast<size_t>(reach + 1));
    const auto frameRow = [&](int64_t j) { return j * frame.step + tile.parity; };

    int64_t built = origin; // the last boundary in the table
    for (int64_t j = tile.j0; j < tile.j1; ++j) {
        for (const int64_t needed = std::min(rows, j + reach + 1); built < needed; ++built)
            addRow(frame.color + (frameRow(built) * width + left0) * 4, columns, table.row(built),
                   table.row(built + 1));

        const int64_t y = frameRow(j);
        const uint8_t *in = frame.color + y * width * 4;
        uint8_t *out = frame.out + y * width * 4;
        const int64_t stageFrom = output.inPlace ? output.stageFrom : tile.x1;
        // Pixels from stageFrom on go to the stage's row.
        uint8_t *staged = nullptr;
        if (output.inPlace) {
            if (stageFrom < tile.x1) {
                staged = output.stage + j * (tile.x1 - stageFrom) * 4;
                std::memcpy(staged, in + stageFrom * 4,
                            static_cast<size_t>(tile.x1 - stageFrom) * 4);
            }
        } else {
            std::memcpy(out + tile.x0 * 4, in + tile.x0 * 4,
                        static_cast<size_t>(tile.x1 - tile.x0) * 4);
        }
        rowRadii(frame.rule, frame.depth + y * width + tile.x0, tile.x1 - tile.x0, radii);

        // Boundary j - reach + k is in slot firstSlot + k, wrapped.
        const int64_t slots = table.slots();
        const int64_t firstSlot = ((j - reach - origin) % slots + slots) % slots;
        const auto boundaryRow = [&](int64_t k) {
            const int64_t slot = firstSlot + k;
            return table.slotRow(slot >= slots ? slot - slots : slot);
        };
        // The module's window: each reach clipped to the frame (and field);
        // no box reaches further than `reach` rows.
        for (int64_t r = 0; r <= reach; ++r) {
            const int64_t above = std::min(r, j), below = std::min(r, rows - 1 - j);
            scratch.upper[r] = boundaryRow(reach - above);
            scratch.lower[r] = boundaryRow(reach + below + 1);
            scratch.rowShare[r] = scratch.reciprocal[above + below + 1];
        }
        const auto load = [](const uint32_t *at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        };
        const __m256d nudge = _mm256_set1_pd(QUOTIENT_NUDGE);
        for (int64_t x = tile.x0; x < tile.x1; ++x) {
            const int64_t r = radii[x - tile.x0];
            if (r <= 0)
                continue;
            const int64_t tall = std::min(r, reach);
            const int64_t left = std::min(r, x), right = std::min(r, width - 1 - x);
            const uint32_t *upper = scratch.upper[tall];
            const uint32_t *lower = scratch.lower[tall];
            const int64_t i0 = (x - left - left0) * 4, i1 = (x + right + 1 - left0) * 4;
            const __m128i sum = _mm_add_epi32(_mm_sub_epi32(load(lower + i1), load(lower + i0)),
                                              _mm_sub_epi32(load(upper + i0), load(upper + i1)));
            const double share = scratch.rowShare[tall] * scratch.reciprocal[left + right + 1];
            const __m128i mean = _mm256_cvttpd_epi32(_mm256_add_pd(
                _mm256_mul_pd(_mm256_cvtepi32_pd(sum), _mm256_set1_pd(share)), nudge));
            const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(mean, mean), mean);
            uint32_t value = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes)) & 0x00ffffffu;
            uint32_t alpha;
            std::memcpy(&alpha, in + x * 4, 4);
            value |= alpha & 0xff000000u;
            std::memcpy(x < stageFrom ? out + x * 4 : staged + (x - stageFrom) * 4, &value, 4);
        }
    }
}

bool machineHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

} // namespace

bool tiledFilterTakes(int width, int height, int step, int32_t blurAmount) {
#if LENSMIST_TILED_FILTER
    return machineHasAvx2() && largestBox(width, height, step, blurAmount) * 255u < (1u << 24);
#else
    static_cast<void>(largestBox(width, height, step, blurAmount));
    return false;
#endif
}

#if LENSMIST_TILED_FILTER
namespace {

// The frame's reaches and fields, for output rows at `out`.
Frame frameOf(const cli::image::RgbaImage &color, const cli::image::DepthImage &depth,
              const FocusRule &rule, int step, uint8_t *out) {
    Frame frame{};
    frame.color = color.pixels.data();
    frame.depth = depth.depth.data();
    frame.out = out;
    frame.width = color.width;
    frame.step = step;
    for (int parity = 0; parity < 2; ++parity)
        frame.fieldRows[parity] = parity < step ? rowsOfField(color.height, step, parity) : 0;
    const int64_t amount = std::max<int32_t>(rule.blurAmount, 0);
    frame.rowReach = std::min(amount, frame.fieldRows[0]);
    frame.columnReach = std::min(amount, frame.width);
    frame.rule = rule;
    return frame;
}

// Tiles as wide as keeps the rolling table in cache, all of one width but the last.
int64_t tileWidthOf(const Frame &frame) {
    const int64_t slots = 2 * frame.rowReach + 2;
    const int64_t widest =
        std::max<int64_t>(64, TABLE_BYTES / (slots * 16) - 2 * frame.columnReach);
    const int64_t across = (frame.width + widest - 1) / widest;
    return (frame.width + across - 1) / across;
}

} // namespace
#endif

cli::image::RgbaImage filterTiled(const cli::image::RgbaImage &color,
                                  const cli::image::DepthImage &depth, const FocusRule &rule,
                                  int step, bool onPool) {
    cli::image::RgbaImage result;
    result.width = color.width;
    result.height = color.height;
#if LENSMIST_TILED_FILTER
    reserveMapped(result.pixels, color.pixels.size());
    result.pixels.resize(color.pixels.size());
    const Frame frame = frameOf(color, depth, rule, step, result.pixels.data());

    // The tiles cut into bands of rows so that every thread gets a few of
    // them; a band is at least four reaches tall, as it first builds the
    // table over the reach above it.
    const int64_t tileWidth = tileWidthOf(frame);
    const int64_t across = (frame.width + tileWidth - 1) / tileWidth;
    const int64_t wanted = TILES_PER_THREAD * (onPool ? workThreads() : 1);
    std::vector<Tile> tiles;
    for (int parity = 0; parity < step; ++parity) {
        const int64_t rows = frame.fieldRows[parity];
        const int64_t most = std::max<int64_t>(1, rows / std::max<int64_t>(16, 4 * frame.rowReach));
        const int64_t down =
            std::clamp<int64_t>((wanted + across * step - 1) / (across * step), 1, most);
        for (int64_t band = 0; band < down; ++band)
            for (int64_t x0 = 0; x0 < frame.width; x0 += tileWidth)
                tiles.push_back({parity, x0, std::min(frame.width, x0 + tileWidth),
                                 rows * band / down, rows * (band + 1) / down});
    }
    // A table for each thread at work, reused by the tiles it takes.
    std::mutex scratchMutex;
    std::vector<std::unique_ptr<Scratch>> spare;
    const auto run = [&](size_t index) {
        if (tiles[index].j0 >= tiles[index].j1)
            return;
        std::unique_ptr<Scratch> scratch;
        {
            std::lock_guard<std::mutex> lock(scratchMutex);
            if (!spare.empty()) {
                scratch = std::move(spare.back());
                spare.pop_back();
            }
        }
        if (!scratch)
            scratch = std::make_unique<Scratch>();
        filterTile(frame, tiles[index], *scratch, TileOutput{});
        std::lock_guard<std::mutex> lock(scratchMutex);
        spare.push_back(std::move(scratch));
    };
    if (onPool) {
        runParts(tiles.size(), run);
    } else {
        for (size_t index = 0; index < tiles.size(); ++index)
            run(index);
    }
#else
    static_cast<void>(depth);
    static_cast<void>(rule);
    static_cast<void>(step);
    static_cast<void>(onPool);
    result.pixels = color.pixels;
#endif
    return result;
}

bool filterTiledInPlace(cli::image::RgbaImage &image, const cli::image::DepthImage &depth,
                        const FocusRule &rule, int step) {
#if LENSMIST_TILED_FILTER
    const Frame frame = frameOf(image, depth, rule, step, image.pixels.data());
    const int64_t tileWidth = tileWidthOf(frame);
    const int64_t reach = frame.columnReach;
    // A tile reads the last `reach` columns of the one to its left, so these
    // wait in a stage until it is done; a tile narrower than that would
    // leave two tiles' stages waiting.
    if (tileWidth < frame.width && tileWidth < reach)
        return false;
    const int64_t mostRows = frame.fieldRows[0];
    std::vector<uint8_t> stages[2];
    if (tileWidth < frame.width)
        for (std::vector<uint8_t> &stage : stages)
            stage.resize(static_cast<size_t>(mostRows * reach * 4));
    Scratch scratch;
    for (int parity = 0; parity < step; ++parity) {
        const int64_t rows = frame.fieldRows[parity];
        if (rows == 0)
            continue;
        int64_t stagedFrom = -1; // the columns of the tile before, in stages[1 - current]
        int current = 0;
        for (int64_t x0 = 0; x0 < frame.width; x0 += tileWidth, current = 1 - current) {
            const int64_t x1 = std::min(frame.width, x0 + tileWidth);
            TileOutput output;
            output.inPlace = true;
            output.stageFrom = x1 == frame.width ? x1 : x1 - reach;
            output.stage = stages[current].data();
            filterTile(frame, Tile{parity, x0, x1, 0, rows}, scratch, output);
            // The tile before is no longer read: its stage goes in.
            if (stagedFrom >= 0) {
                const std::vector<uint8_t> &stage = stages[1 - current];
                const int64_t columns = x0 - stagedFrom;
                for (int64_t j = 0; j < rows; ++j)
                    std::memcpy(image.pixels.data() +
                                    ((j * step + parity) * frame.width + stagedFrom) * 4,
                                stage.data() + j * columns * 4, static_cast<size_t>(columns) * 4);
            }
            stagedFrom = output.stageFrom < x1 ? output.stageFrom : -1;
        }
    }
    return true;
#else
    static_cast<void>(image);
    static_cast<void>(depth);
    static_cast<void>(rule);
    static_cast<void>(step);
    return false;
#endif
}

} // namespace cli::detail
