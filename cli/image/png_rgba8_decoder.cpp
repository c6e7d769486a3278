// The common PNG of renders, 8-bit RGBA without interlacing, decoded without
// libpng: the IDAT data inflated by libdeflate in one call straight into the
// image's own buffer, then each row unfiltered in place. Anything else, and
// any fault, is left to libpng, which gives the full treatment and the errors.

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "cli/image/image_limits.h"
#include "cli/image/png_codec.h"

namespace cli::image::detail {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr size_t kBytesPerPixel = 4;

uint32_t bigEndian(const uint8_t *at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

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
        const uint32_t length = bigEndian(data_ + position_);
        if (length > 0x7fffffffu || size_ - position_ - 12 < length)
            return false;
        const uint8_t *type = data_ + position_ + 4;
        const uint32_t crc = bigEndian(type + 4 + length);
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

// Unfilters row `y` of the inflated rows (a filter byte, then the row) into
// row `y` of the image in the same buffer. The target always lies before the
// bytes still to be read, so each byte is read before it can be overwritten.
bool unfilterRow(uint8_t *buffer, size_t rowBytes, size_t y) {
    const uint8_t *in = buffer + y * (rowBytes + 1);
    const uint8_t filter = in[0];
    ++in;
    uint8_t *out = buffer + y * rowBytes;
    const uint8_t *above = y > 0 ? out - rowBytes : nullptr;
    switch (filter) {
    case 0:
        std::memmove(out, in, rowBytes);
        return true;
    case 1:
        for (size_t i = 0; i < rowBytes; ++i)
            out[i] = uint8_t(in[i] + (i >= kBytesPerPixel ? out[i - kBytesPerPixel] : 0));
        return true;
    case 2:
        for (size_t i = 0; i < rowBytes; ++i)
            out[i] = uint8_t(in[i] + (above ? above[i] : 0));
        return true;
    case 3:
        for (size_t i = 0; i < rowBytes; ++i) {
            const int left = i >= kBytesPerPixel ? out[i - kBytesPerPixel] : 0;
            out[i] = uint8_t(in[i] + ((left + (above ? above[i] : 0)) >> 1));
        }
        return true;
    case 4:
        for (size_t i = 0; i < rowBytes; ++i) {
            const bool hasLeft = i >= kBytesPerPixel;
            const int left = hasLeft ? out[i - kBytesPerPixel] : 0;
            const int up = above ? above[i] : 0;
            const int upperLeft = above && hasLeft ? above[i - kBytesPerPixel] : 0;
            out[i] = uint8_t(in[i] + paeth(left, up, upperLeft));
        }
        return true;
    default:
        return false;
    }
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

} // namespace

bool decodePlainRgba8(const uint8_t *data, size_t size, RgbaImage &image) {
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0)
        return false;
    ChunkReader chunks(data, size);
    Chunk chunk{};
    if (!chunks.next(chunk) || !isType(chunk, "IHDR") || chunk.size != 13)
        return false;
    const uint32_t width = bigEndian(chunk.data), height = bigEndian(chunk.data + 4);
    const uint8_t *format = chunk.data + 8; // depth, color type, compression, filter, interlace
    if (format[0] != 8 || format[1] != 6 || format[2] != 0 || format[3] != 0 || format[4] != 0)
        return false;
    if (width < 1 || height < 1 || int64_t(width) > kMaxSide || int64_t(height) > kMaxSide ||
        int64_t(width) * int64_t(height) > maxPixels())
        return false;

    // The IDAT chunks, one run of them, joined; nothing but IEND may follow.
    std::vector<uint8_t> compressed;
    bool inData = false, ended = false;
    while (!ended && chunks.next(chunk)) {
        if (isType(chunk, "IDAT")) {
            if (!compressed.empty() && !inData)
                return false;
            compressed.insert(compressed.end(), chunk.data, chunk.data + chunk.size);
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
    if (!ended || compressed.empty())
        return false;

    const size_t rowBytes = size_t(width) * kBytesPerPixel;
    const size_t inflatedBytes = (rowBytes + 1) * height;
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        return false;
    RgbaImage decoded;
    decoded.width = int(width);
    decoded.height = int(height);
    decoded.pixels.resize(inflatedBytes);
    if (libdeflate_zlib_decompress(decompressor.get(), compressed.data(), compressed.size(),
                                   decoded.pixels.data(), inflatedBytes,
                                   nullptr) != LIBDEFLATE_SUCCESS)
        return false;
    for (size_t y = 0; y < height; ++y)
        if (!unfilterRow(decoded.pixels.data(), rowBytes, y))
            return false;
    decoded.pixels.resize(rowBytes * height);
    image = std::move(decoded);
    return true;
}

} // namespace cli::image::detail
