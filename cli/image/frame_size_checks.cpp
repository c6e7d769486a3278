#include "cli/image/frame_size_checks.h"

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfTileDescription.h>

#include "cli/image/image_io.h"
#include "cli/image/byte_order.h"

namespace cli::image::detail {
namespace {

constexpr uint64_t kDeflateBestRatio = 1032;

[[noreturn]] void throwTooFewBytes(const std::string &name, int64_t width, int64_t height,
                                   uint64_t least, size_t fileBytes) {
    throw ImageError(name + ": corrupt or truncated file: a " + std::to_string(width) + " x " +
                     std::to_string(height) + " image needs at least " + std::to_string(least) +
                     " bytes, the file has " + std::to_string(fileBytes));
}

int pngChannels(int colorType) {
    switch (colorType) {
    case 2:
        return 3; // RGB
    case 4:
        return 2; // grey and alpha
    case 6:
        return 4; // RGBA
    default:
        return 1; // grey, palette
    }
}

// Lines per chunk, and the most a chunk's samples shrink; 0: no known bound.
struct ExrPacking {
    int64_t lines;
    uint64_t bestRatio;
};

ExrPacking packingOf(Imf::Compression compression) {
    switch (compression) {
    case Imf::NO_COMPRESSION:
        return {1, 1};
    case Imf::RLE_COMPRESSION:
        return {1, 64}; // a run of 128 bytes in two
    case Imf::ZIPS_COMPRESSION:
        return {1, kDeflateBestRatio};
    case Imf::ZIP_COMPRESSION:
        return {16, kDeflateBestRatio};
    case Imf::PXR24_COMPRESSION:
        return {16, kDeflateBestRatio * 2}; // 32-bit samples kept as 24 (or 16), then deflate
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
        return {32, 11}; // a flat 4 x 4 block of halves in 3 bytes
    case Imf::PIZ_COMPRESSION:
        return {32, 0};
    case Imf::DWAA_COMPRESSION:
        return {32, 0};
    case Imf::DWAB_COMPRESSION:
        return {256, 0};
    default:
        return {1, 0};
    }
}

int64_t ceilDiv(int64_t a, int64_t b) {
    return (a + b - 1) / b;
}

} // namespace

void checkPngFitsFile(const uint8_t *data, size_t size, const std::string &name) {
    if (size < 33 || std::string(reinterpret_cast<const char *>(data) + 12, 4) != "IHDR")
        return;
    const int64_t width = bigEndian32(data + 16), height = bigEndian32(data + 20);
    const int bitDepth = data[24], colorType = data[25];
    // The samples alone, without the rows' filter bytes and padding, so that
    // the bound holds interlaced too.
    const uint64_t sampleBytes =
        uint64_t(width) * uint64_t(height) * uint64_t(pngChannels(colorType) * bitDepth) / 8;
    const uint64_t least = sampleBytes / kDeflateBestRatio;
    if (least > size)
        throwTooFewBytes(name, width, height, least, size);
}

void checkExrFitsFile(const Imf::Header &header, size_t fileBytes, const std::string &name) {
    const Imath::Box2i window = header.dataWindow();
    const int64_t width = int64_t(window.max.x) - window.min.x + 1;
    const int64_t height = int64_t(window.max.y) - window.min.y + 1;
    if (width < 1 || height < 1)
        return;
    const ExrPacking packing = packingOf(header.compression());
    int64_t chunks = ceilDiv(height, packing.lines);
    if (header.hasTileDescription()) {
        const Imf::TileDescription &tiles = header.tileDescription();
        chunks = ceilDiv(width, std::max<int64_t>(1, tiles.xSize)) *
                 ceilDiv(height, std::max<int64_t>(1, tiles.ySize));
    }
    uint64_t sampleBytes = 0;
    for (auto c = header.channels().begin(); c != header.channels().end(); ++c) {
        const Imf::Channel &channel = c.channel();
        const int64_t across = ceilDiv(width, std::max(1, channel.xSampling));
        const int64_t down = ceilDiv(height, std::max(1, channel.ySampling));
        sampleBytes += uint64_t(across) * uint64_t(down) * (channel.type == Imf::HALF ? 2 : 4);
    }
    // An offset of 8 bytes, and at least a line or tile number and a size.
    uint64_t least = uint64_t(chunks) * 16;
    if (packing.bestRatio != 0)
        least += sampleBytes / packing.bestRatio;
    if (least > fileBytes)
        throwTooFewBytes(name, width, height, least, fileBytes);
}

} // namespace cli::image::detail
