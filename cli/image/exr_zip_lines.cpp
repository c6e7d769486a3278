#include "cli/image/exr_zip_lines.h"

#include "cli/base/work_pool.h"
#include "cli/image/byte_order.h"
#include "cli/image/deflate_decompressor.h"

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfLineOrder.h>
#include <half.h>
#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace cli::image::detail {
namespace {

constexpr uint32_t kMagic = 20000630;
constexpr uint32_t kVersionTwo = 2;
// Of the version's flags (tiled, long names, deep data, several parts) only
// long names leave the layout of the lines as it is.
constexpr uint32_t kLongNamesFlag = 0x400;
constexpr size_t kLargestBlock = size_t(16) << 20;

// The offset just past the header's attributes (name, type, size, value
// each, then an empty name), or 0 when they run past the file's end.
size_t headerEnd(const uint8_t *data, size_t size) {
    size_t at = 8;
    for (;;) {
        for (int field = 0; field < 2; ++field) { // the name, then the type
            const void *end = at < size ? std::memchr(data + at, 0, size - at) : nullptr;
            if (end == nullptr)
                return 0;
            const size_t length = size_t(static_cast<const uint8_t *>(end) - (data + at));
            at += length + 1;
            if (field == 0 && length == 0)
                return at;
        }
        if (size - at < 4)
            return 0;
        const uint32_t valueSize = littleEndian32(data + at);
        at += 4;
        if (valueSize > size - at)
            return 0;
        at += valueSize;
    }
}

// The predictor undone: each byte is the one before plus its difference,
// stored as difference + 128.
void undoPredictor(uint8_t *bytes, size_t count) {
    if (count == 0)
        return;
    size_t i = 1;
    uint8_t before = bytes[0];
#if defined(__SSE2__)
    // Sixteen at a time: a prefix sum of the differences within the
    // register, plus the byte before.
    const __m128i bias = _mm_set1_epi8(char(0x80));
    __m128i carry = _mm_set1_epi8(char(before));
    for (; i + 16 <= count; i += 16) {
        __m128i x =
            _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i)), bias);
        x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi8(x, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes + i), x);
        carry = _mm_set1_epi8(char(bytes[i + 15]));
    }
    before = bytes[i - 1];
#endif
    for (; i < count; ++i)
        before = bytes[i] = uint8_t(before + bytes[i] - 128);
}

// The bytes put back in order: the first half holds the even bytes, the
// second the odd ones.
void interleave(const uint8_t *halves, uint8_t *out, size_t count) {
    const uint8_t *even = halves, *odd = halves + (count + 1) / 2;
    size_t k = 0;
#if defined(__SSE2__)
    for (; 2 * k + 32 <= count; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(even + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(odd + k));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * k), _mm_unpacklo_epi8(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * k + 16), _mm_unpackhi_epi8(a, b));
    }
#endif
    for (; 2 * k < count; ++k) {
        out[2 * k] = even[k];
        if (2 * k + 1 < count)
            out[2 * k + 1] = odd[k];
    }
}

} // namespace

bool readZipLinesChannel(const uint8_t *data, size_t size, const Imf::Header &header,
                         const std::string &channel, float *out) {
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    return false; // FLOAT samples are copied as they are stored
#endif
    if (size < 8 || littleEndian32(data) != kMagic)
        return false;
    const uint32_t version = littleEndian32(data + 4);
    if ((version & 0xff) != kVersionTwo || (version & ~uint32_t(0xff | kLongNamesFlag)) != 0)
        return false;
    const Imf::Compression compression = header.compression();
    if ((compression != Imf::ZIP_COMPRESSION && compression != Imf::ZIPS_COMPRESSION) ||
        header.lineOrder() != Imf::INCREASING_Y)
        return false;

    // The bytes of one line: every channel's samples in the order of their
    // names, the wanted channel's at `offset` within it.
    const Imath::Box2i window = header.dataWindow();
    const size_t width = size_t(int64_t(window.max.x) - window.min.x + 1);
    const size_t height = size_t(int64_t(window.max.y) - window.min.y + 1);
    size_t lineBytes = 0, offset = 0;
    Imf::PixelType type = Imf::FLOAT;
    bool found = false;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
        const Imf::Channel &c = it.channel();
        if (c.xSampling != 1 || c.ySampling != 1)
            return false;
        if (it.name() == channel) {
            found = true;
            offset = lineBytes;
            type = c.type;
        }
        lineBytes += width * (c.type == Imf::HALF ? 2 : 4);
    }
    if (!found || (type != Imf::FLOAT && type != Imf::HALF))
        return false;

    const size_t linesPerBlock = compression == Imf::ZIP_COMPRESSION ? 16 : 1;
    // Each part holds two blocks' worth: a file of very many channels is
    // left to OpenEXR, which holds a line buffer or two a thread.
    if (lineBytes * linesPerBlock > kLargestBlock)
        return false;
    const size_t blocks = (height + linesPerBlock - 1) / linesPerBlock;
    const size_t table = headerEnd(data, size);
    if (table == 0 || blocks > (size - table) / 8)
        return false;

    std::atomic<bool> sound{true};
    const size_t blocksPerPart = 4;
    runParts((blocks + blocksPerPart - 1) / blocksPerPart, [&](size_t part) {
        const Decompressor decompressor = newDecompressor();
        std::vector<uint8_t> inflated(lineBytes * linesPerBlock), lines(inflated.size());
        if (!decompressor) {
            sound = false;
            return;
        }
        for (size_t block = part * blocksPerPart;
             block < std::min(blocks, (part + 1) * blocksPerPart) && sound; ++block) {
            const size_t firstLine = block * linesPerBlock;
            const size_t lineCount = std::min(linesPerBlock, height - firstLine);
            const size_t expected = lineBytes * lineCount;
            const uint64_t at = littleEndian64(data + table + 8 * block);
            if (at < table + 8 * blocks || at > size || size - at < 8 ||
                int64_t(int32_t(littleEndian32(data + at))) !=
                    int64_t(window.min.y) + int64_t(firstLine)) {
                sound = false;
                return;
            }
            const uint32_t packed = littleEndian32(data + at + 4);
            const uint8_t *source = data + at + 8;
            if (packed > size - at - 8) {
                sound = false;
                return;
            }
            // A block that would not shrink is stored as it is.
            if (packed == expected) {
                std::memcpy(lines.data(), source, expected);
            } else if (libdeflate_zlib_decompress(decompressor.get(), source, packed,
                                                  inflated.data(), expected,
                                                  nullptr) == LIBDEFLATE_SUCCESS) {
                undoPredictor(inflated.data(), expected);
                interleave(inflated.data(), lines.data(), expected);
            } else {
                sound = false;
                return;
            }
            for (size_t line = 0; line < lineCount; ++line) {
                const uint8_t *samples = lines.data() + line * lineBytes + offset;
                float *row = out + (firstLine + line) * width;
                if (type == Imf::FLOAT) {
                    std::memcpy(row, samples, width * sizeof(float));
                } else {
                    for (size_t x = 0; x < width; ++x) {
                        Imath::half value;
                        value.setBits(uint16_t(samples[2 * x] | samples[2 * x + 1] << 8));
                        row[x] = float(value);
                    }
                }
            }
        }
    });
    return sound;
}

} // namespace cli::image::detail
