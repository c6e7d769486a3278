// The common PNG of renders, 8-bit RGBA without interlacing, decoded without
// libpng by libdeflate: chunk by chunk on the work pool when the chunks were
// deflated on their own (each run unfiltered into the image as it is
// inflated), otherwise in one call into the image's own buffer, each row then
// unfiltered in place. Anything else, and any fault, is left to libpng, which
// gives the full treatment and the errors.

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "cli/image/image_limits.h"
#include "cli/image/png_codec.h"
#include "cli/image/png_inflate_runs.h"
#include "cli/base/mapped_pages.h"
#include "cli/image/byte_order.h"
#include "cli/image/deflate_decompressor.h"

namespace cli::image::detail {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr size_t kBytesPerPixel = 4;

struct Chunk {
    const uint8_t *type;
    const uint8_t *data;
    uint32_t size;
};

// Walks the chunks, each checked against the file's end and its CRC.
class ChunkReader {
public:
    ChunkReader(const uint8_t *data, size_t size) : data_(data), size_(size), position_(8) {}

    bool next(Chunk &chunk) {
        if (size_ - position_ < 12)
            return false;
        const uint32_t length = bigEndian32(data_ + position_);
        if (length > 0x7fffffffu || size_ - position_ - 12 < length)
            return false;
        const uint8_t *type = data_ + position_ + 4;
        const uint32_t crc = bigEndian32(type + 4 + length);
        if (libdeflate_crc32(0, type, size_t(length) + 4) != crc)
            return false;
        chunk = {type, type + 4, length};
        position_ += size_t(length) + 12;
        return true;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t position_;
};

bool isType(const Chunk &chunk, const char *name) {
    return std::memcmp(chunk.type, name, 4) == 0;
}

uint8_t paeth(int left, int above, int upperLeft) {
    const int estimate = left + above - upperLeft;
    const int toLeft = std::abs(estimate - left);
    const int toAbove = std::abs(estimate - above);
    const int toUpperLeft = std::abs(estimate - upperLeft);
    if (toLeft <= toAbove && toLeft <= toUpperLeft)
        return uint8_t(left);
    return uint8_t(toAbove <= toUpperLeft ? above : upperLeft);
}

// The row unfilters, from `in` to `out` with `above` the row above (zeros for
// the first row). `out` may lie before `in` in the same buffer: each stretch
// is read before anything is written over it.
void unfilterSub(const uint8_t *in, uint8_t *out, size_t rowBytes) {
    size_t i = 0;
#if defined(__SSE2__)
    // Four pixels at a time: a prefix sum of pixels within the register, plus
    // the last pixel of the four before.
    __m128i before = _mm_setzero_si128();
    for (; i + 16 <= rowBytes; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi8(x, before);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), x);
        before = _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 3, 3));
    }
#endif
    for (; i < rowBytes; ++i)
        out[i] = uint8_t(in[i] + (i >= kBytesPerPixel ? out[i - kBytesPerPixel] : 0));
}

void unfilterUp(const uint8_t *in, uint8_t *out, const uint8_t *above, size_t rowBytes) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= rowBytes; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_add_epi8(x, y));
    }
#endif
    for (; i < rowBytes; ++i)
        out[i] = uint8_t(in[i] + above[i]);
}

void unfilterAverage(const uint8_t *in, uint8_t *out, const uint8_t *above, size_t rowBytes) {
    for (size_t i = 0; i < kBytesPerPixel; ++i)
        out[i] = uint8_t(in[i] + (above[i] >> 1));
    for (size_t i = kBytesPerPixel; i < rowBytes; ++i)
        out[i] = uint8_t(in[i] + ((out[i - kBytesPerPixel] + above[i]) >> 1));
}

void unfilterPaeth(const uint8_t *in, uint8_t *out, const uint8_t *above, size_t rowBytes) {
    for (size_t i = 0; i < kBytesPerPixel; ++i)
        out[i] = uint8_t(in[i] + above[i]);
    for (size_t i = kBytesPerPixel; i < rowBytes; ++i)
        out[i] =
            uint8_t(in[i] + paeth(out[i - kBytesPerPixel], above[i], above[i - kBytesPerPixel]));
}

// Unfilters one row: `in` its filter byte and bytes, `above` the row above
// (zeros for the first row). `out` may lie before `in` in the same buffer.
bool unfilterRow(const uint8_t *in, uint8_t *out, const uint8_t *above, size_t rowBytes) {
    const uint8_t filter = in[0];
    ++in;
    switch (filter) {
    case 0:
        std::memmove(out, in, rowBytes);
        return true;
    case 1:
        unfilterSub(in, out, rowBytes);
        return true;
    case 2:
        unfilterUp(in, out, above, rowBytes);
        return true;
    case 3:
        unfilterAverage(in, out, above, rowBytes);
        return true;
    case 4:
        unfilterPaeth(in, out, above, rowBytes);
        return true;
    default:
        return false;
    }
}

bool needsRowAbove(uint8_t filter) {
    return filter >= 2 && filter <= 4;
}

// Unfilters `count` inflated rows (a filter byte each) at `in` into rows
// [first, first + count) of the image at `image`, each against the one above
// it in the image (zeros above the first).
bool unfilterRows(const uint8_t *in, uint8_t *image, size_t first, size_t count, size_t rowBytes,
                  const uint8_t *zeroRow) {
    for (size_t i = 0; i < count; ++i) {
        const size_t y = first + i;
        uint8_t *out = image + y * rowBytes;
        if (!unfilterRow(in + i * (rowBytes + 1), out, y > 0 ? out - rowBytes : zeroRow, rowBytes))
            return false;
    }
    return true;
}

} // namespace

bool decodePlainRgba8(const uint8_t *data, size_t size, RgbaImage &image) {
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0)
        return false;
    ChunkReader chunks(data, size);
    Chunk chunk{};
    if (!chunks.next(chunk) || !isType(chunk, "IHDR") || chunk.size != 13)
        return false;
    const uint32_t width = bigEndian32(chunk.data), height = bigEndian32(chunk.data + 4);
    const uint8_t *format = chunk.data + 8; // depth, color type, compression, filter, interlace
    if (format[0] != 8 || format[1] != 6 || format[2] != 0 || format[3] != 0 || format[4] != 0)
        return false;
    if (width < 1 || height < 1 || int64_t(width) > kMaxSide || int64_t(height) > kMaxSide ||
        int64_t(width) * int64_t(height) > maxPixels())
        return false;

    // The IDAT chunks, one run of them; nothing but IEND may follow.
    std::vector<ByteSpan> pieces;
    size_t compressedBytes = 0;
    bool inData = false, ended = false;
    while (!ended && chunks.next(chunk)) {
        if (isType(chunk, "IDAT")) {
            if (compressedBytes != 0 && !inData)
                return false;
            if (chunk.size != 0)
                pieces.push_back({chunk.data, chunk.size});
            compressedBytes += chunk.size;
            inData = true;
        } else if (isType(chunk, "IEND")) {
            ended = true;
        } else {
            // An ancillary chunk (lower-case first letter) is skipped, as
            // libpng reads them without applying them; anything else goes to libpng.
            if ((chunk.type[0] & 0x20) == 0 || isType(chunk, "tRNS"))
                return false;
            inData = false;
        }
    }
    if (!ended || compressedBytes == 0)
        return false;

    const size_t rowBytes = size_t(width) * kBytesPerPixel;
    const size_t inflatedBytes = (rowBytes + 1) * height;
    RgbaImage decoded;
    decoded.width = int(width);
    decoded.height = int(height);
    const std::vector<uint8_t> zeroRow(rowBytes, 0);
    // Room for the inflated rows, which the one-piece way needs; the image
    // is a row's filter bytes smaller.
    cli::reserveMapped(decoded.pixels, inflatedBytes);
    decoded.pixels.resize(rowBytes * height);
    // Each run unfiltered as it is inflated. A run whose first row is
    // filtered against the row above needs the run before it done: such a
    // file goes the one-piece way.
    const auto takeRun = [&](size_t firstRow, size_t rowCount, const uint8_t *rows) {
        return (firstRow == 0 || !needsRowAbove(rows[0])) &&
               unfilterRows(rows, decoded.pixels.data(), firstRow, rowCount, rowBytes,
                            zeroRow.data());
    };
    if (!inflateIndependentRuns(pieces, rowBytes + 1, height, takeRun)) {
        // Inflated whole into the image's buffer and unfiltered in place:
        // each row moves back by one byte a row, over bytes already read.
        std::vector<uint8_t> compressed;
        compressed.reserve(compressedBytes);
        for (const ByteSpan &piece : pieces)
            compressed.insert(compressed.end(), piece.data, piece.data + piece.size);
        const Decompressor decompressor = newDecompressor();
        if (!decompressor)
            return false;
        decoded.pixels.resize(inflatedBytes);
        uint8_t *buffer = decoded.pixels.data();
        if (libdeflate_zlib_decompress(decompressor.get(), compressed.data(), compressed.size(),
                                       buffer, inflatedBytes, nullptr) != LIBDEFLATE_SUCCESS)
            return false;
        if (!unfilterRows(buffer, buffer, 0, height, rowBytes, zeroRow.data()))
            return false;
        decoded.pixels.resize(rowBytes * height);
    }
    image = std::move(decoded);
    return true;
}

} // namespace cli::image::detail
