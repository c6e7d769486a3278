// The size checks made before a frame's buffers exist never refuse a file a
// writer could make: frames of one value, compressed as far as each method
// goes, read back; the same headers with too few bytes are refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>

#include "cli/image/image_io.h"
#include "image_test_files.h"

namespace image_test {
namespace {

// Shifts from 24 down to 0 put the most significant byte first, the order PNG uses for its
// integers: 8192, or 0x2000, becomes 00 00 20 00.
std::string bigEndian(uint32_t value) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text.push_back(static_cast<char>((value >> shift) & 0xFF));
    return text;
}

// The CRC covers the type and the data while the length counts the data alone, so empty data still
// gives a 12-byte chunk.
std::string chunk(const std::string &type, const std::string &data) {
    const std::string body = type + data;
    const auto crc = uint32_t(
        ::crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size())));
    return bigEndian(static_cast<uint32_t>(data.size())) + body + bigEndian(crc);
}

// A grey 1-bit PNG of zeros, deflated at zlib's best (about 1030 to one).
std::string blackPng(uint32_t width, uint32_t height) {
    // Each row is a filter byte, here 0 for no filter, and its pixels rounded up to whole bytes:
    // 8192 pixels take 1 + 1024 = 1025.
    const size_t rowBytes = 1 + (width + 7) / 8;
    const std::string raw(rowBytes * height, '\0');
    // compress2 reads packedSize as the room available and overwrites it with the length used, so
    // the buffer starts at the worst case and is trimmed afterwards.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef *>(&packed[0]), &packedSize,
              reinterpret_cast<const Bytef *>(raw.data()), static_cast<uLong>(raw.size()), 9);
    packed.resize(packedSize);
    return "\x89PNG\r\n\x1a\n" +
           chunk("IHDR",
                 bigEndian(width) + bigEndian(height) + std::string("\x01\x00\x00\x00\x00", 5)) +
           chunk("IDAT", packed) + chunk("IEND", "");
}

TEST(FrameSizeChecks, APngOfOneValueAtTheBestCompressionIsRead) {
    TempFolder folder;
    const std::string png = blackPng(8192, 8192);
    writeBytes(folder.file("black.png"), std::vector<uint8_t>(png.begin(), png.end()));
    const cli::image::RgbaImage image = cli::image::readColor(folder.file("black.png"));
    EXPECT_EQ(image.width, 8192);
    EXPECT_EQ(image.pixels[0], 0);

    // The same header over a tenth of the bytes is refused before decoding.
    const std::string cut = png.substr(0, 33) + chunk("IDAT", png.substr(41, png.size() / 10));
    // The first 33 bytes are the signature (8) and the whole IHDR chunk (25); the old IDAT data
    // starts at 41, after its length and type. chunk() gives the shortened data its own length and
    // CRC, so the new chunk is well formed.
    writeBytes(folder.file("cut.png"), std::vector<uint8_t>(cut.begin(), cut.end()));
    EXPECT_NE(imageErrorOf([&] {
                  cli::image::readColor(folder.file("cut.png"));
              }).find("a 8192 x 8192 image needs at least"),
              std::string::npos);
}

TEST(FrameSizeChecks, AnExrOfOneValueIsReadWhateverItsCompression) {
    TempFolder folder;
    constexpr int side = 1024;
    // Room for the larger type, FLOAT; HALF uses the first half of it.
    std::vector<char> zeros(size_t(side) * side * sizeof(float), 0);
    for (const Imf::Compression compression :
         {Imf::NO_COMPRESSION, Imf::RLE_COMPRESSION, Imf::ZIPS_COMPRESSION, Imf::ZIP_COMPRESSION,
          Imf::PIZ_COMPRESSION, Imf::PXR24_COMPRESSION, Imf::B44_COMPRESSION, Imf::B44A_COMPRESSION,
          Imf::DWAA_COMPRESSION, Imf::DWAB_COMPRESSION}) {
        for (const Imf::PixelType type : {Imf::HALF, Imf::FLOAT}) {
            SCOPED_TRACE(std::to_string(int(compression)) + " " + std::to_string(int(type)));
            const std::string path = folder.file("zero.exr");
            {
                // The file must go out of scope before it is read, because OutputFile's destructor
                // finishes it with the table of line offsets.
                Imf::Header header(side, side);
                header.compression() = compression;
                header.channels().insert("Z", Imf::Channel(type));
                Imf::OutputFile file(path.c_str(), header);
                Imf::FrameBuffer buffer;
                // A HALF row is 2 * 1024 = 2048 bytes, a FLOAT row 4096.
                const size_t sample = type == Imf::HALF ? 2 : 4;
                buffer.insert("Z", Imf::Slice(type, zeros.data(), sample, sample * side));
                file.setFrameBuffer(buffer);
                file.writePixels(side);
            }
            EXPECT_EQ(imageErrorOf([&] { cli::image::readDepth(path); }), "(no error)");
        }
    }
}

} // namespace
} // namespace image_test
