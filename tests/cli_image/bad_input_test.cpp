/*
 * Feeds broken, cut or oversized image files to the readers and checks the text of the error that
 * comes back, which starts with the file's path. Each test makes its files in a TempFolder of its
 * own. noisePng and smallExr each write one good file and return its bytes; the truncation and
 * corruption tests then shorten those bytes or change one at a time, write them under a second
 * name and read that. The size tests instead build headers that promise far more pixels than the
 * file holds.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <ImfHeader.h>
#include <ImfChannelList.h>
#include <ImfOutputFile.h>

#include "cli/image/image_io.h"
#include "image_test_files.h"

using cli::image::detectFormat;
using cli::image::ImageError;
using cli::image::ImageFormat;
using cli::image::readColor;
using cli::image::readColorAndDepth;
using cli::image::readDepth;

namespace image_test {
namespace {

// What every reader says of a file that is no image it can read.
std::string notAnImage(const std::string &path) {
    // The names after PNG and OpenEXR come from the image code itself, so this text follows its
    // list of formats.
    return path + ": not an image file the tool can read (PNG, OpenEXR, " +
           cli::image::otherFormatsRead() + ")";
}

// compare clamps the count to the length of text, so a text shorter than head compares unequal
// instead of throwing.
bool startsWith(const std::string &text, const std::string &head) {
    return text.compare(0, head.size(), head) == 0;
}

// Every reader gives the same message for a file it cannot use at all.
void expectEveryReaderRefuses(const std::string &path, const std::string &message) {
    EXPECT_EQ(imageErrorOf([&] { readColor(path); }), message);
    EXPECT_EQ(imageErrorOf([&] { readDepth(path); }), message);
    EXPECT_EQ(imageErrorOf([&] { readColorAndDepth(path); }), message);
}

TEST(BadInput, UnreadableFilesNameTheFileAndTheReason) {
    TempFolder folder;
    expectEveryReaderRefuses(folder.file("missing.png"),
                             folder.file("missing.png") + ": No such file or directory");
    EXPECT_EQ(imageErrorOf([&] { detectFormat(folder.file("missing.png")); }),
              folder.file("missing.png") + ": No such file or directory");
    expectEveryReaderRefuses(folder.path(), folder.path() + ": Is a directory");
    writeBytes(folder.file("empty.png"), {});
    expectEveryReaderRefuses(folder.file("empty.png"),
                             folder.file("empty.png") + ": the file is empty");
}

TEST(BadInput, UnknownFormatIsRefusedWhateverTheName) {
    TempFolder folder;
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', '\n'};
    for (const char *name : {"notes.png", "notes.exr", "n"}) {
        writeBytes(folder.file(name), text);
        expectEveryReaderRefuses(folder.file(name), notAnImage(folder.file(name)));
        EXPECT_EQ(detectFormat(folder.file(name)), ImageFormat::Unknown);
    }
    // Only the first two of the eight PNG signature bytes: a file shorter than the signature must
    // get the ordinary refusal too.
    writeBytes(folder.file("short"), {0x89, 'P'});
    expectEveryReaderRefuses(folder.file("short"), notAnImage(folder.file("short")));
}

// Returns the bytes of a 24 x 16 RGBA file filled with noise, 96 bytes a row. Noise hardly
// compresses, so there is plenty of pixel data to cut and alter, and the fixed seed gives the same
// pixels on each run.
std::vector<uint8_t> noisePng(const TempFolder &folder) {
    PngLayout layout;
    layout.width = 24;
    layout.height = 16;
    layout.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    uint32_t state = 12345;
    for (int y = 0; y < layout.height; ++y) {
        std::vector<uint8_t> row;
        for (int i = 0; i < layout.width * 4; ++i) {
            // The unsigned product wraps modulo 2^32 by design. The top byte is taken because the
            // low bits of such a generator repeat after short periods.
            state = state * 1664525u + 1013904223u;
            row.push_back(uint8_t(state >> 24));
        }
        layout.rows.push_back(row);
    }
    writePng(folder.file("noise.png"), layout);
    return readBytes(folder.file("noise.png"));
}

// Returns a 20 x 40 file with both color and depth, so readColor and readDepth can share it. The
// ramp runs from 0 to 96/97 and starts over every 97 pixels; the depths run from 1 to 800, each
// one different. R is half and the rest float, so both sample types are read.
std::vector<uint8_t> smallExr(const TempFolder &folder) {
    std::vector<float> ramp, depth;
    for (int i = 0; i < 20 * 40; ++i) {
        ramp.push_back(float(i % 97) / 97.0f);
        depth.push_back(1.0f + float(i));
    }
    writeExr(folder.file("small.exr"), {exrPart(20, 40,
                                                {{"R", Imf::HALF, ramp},
                                                 {"G", Imf::FLOAT, ramp},
                                                 {"B", Imf::FLOAT, ramp},
                                                 {"Z", Imf::FLOAT, depth}})});
    return readBytes(folder.file("small.exr"));
}

TEST(BadInput, TruncatedPngIsRefusedAtEveryLength) {
    TempFolder folder;
    const std::vector<uint8_t> whole = noisePng(folder);
    // Shows that the whole file reads well, so a refusal below comes from the cut alone.
    ASSERT_NO_THROW(readColor(folder.file("noise.png")));
    const std::string cut = folder.file("cut.png");
    // Starts at 1 because an empty file has a message of its own, and stops one byte short of the
    // whole file.
    for (size_t length = 1; length < whole.size(); ++length) {
        writeBytes(cut, {whole.begin(), whole.begin() + std::ptrdiff_t(length)});
        const std::string message = imageErrorOf([&] { readColor(cut); });
        // The PNG signature takes 8 bytes: a cut of 7 is not recognized as any format, while a cut
        // of 8 is known as PNG and reported as a damaged one.
        if (length < 8) {
            EXPECT_EQ(message, notAnImage(cut));
        } else {
            ASSERT_TRUE(startsWith(message, cut + ": corrupt or truncated PNG file ("))
                << "length " << length << ": " << message;
        }
    }
}

TEST(BadInput, CorruptPngIsRefused) {
    TempFolder folder;
    const std::vector<uint8_t> whole = noisePng(folder);
    const std::string bad = folder.file("bad.png");
    // Starts behind the signature, so the file is still recognized as PNG.
    for (size_t at = 8; at < whole.size(); ++at) {
        std::vector<uint8_t> bytes = whole;
        // XOR with a nonzero value changes the byte whatever it was: 0x00 becomes 0x5a and 0x5a
        // becomes 0x00.
        bytes[at] ^= 0x5a;
        writeBytes(bad, bytes);
        const std::string message = imageErrorOf([&] { readColor(bad); });
        // Just the path is compared, as the reason depends on which byte was hit.
        ASSERT_TRUE(startsWith(message, bad + ": ")) << "byte " << at << ": " << message;
    }
}

TEST(BadInput, TruncatedExrIsRefusedAtEveryLength) {
    TempFolder folder;
    const std::vector<uint8_t> whole = smallExr(folder);
    ASSERT_NO_THROW(readColor(folder.file("small.exr")));
    ASSERT_NO_THROW(readDepth(folder.file("small.exr")));
    const std::string cut = folder.file("cut.exr");
    // The OpenEXR magic number takes 4 bytes, so even the shortest cut still begins like an
    // OpenEXR file.
    for (size_t length = 4; length < whole.size(); ++length) {
        writeBytes(cut, {whole.begin(), whole.begin() + std::ptrdiff_t(length)});
        for (const std::string &message :
             {imageErrorOf([&] { readColor(cut); }), imageErrorOf([&] { readDepth(cut); })})
            ASSERT_TRUE(startsWith(message, cut + ": ")) << "length " << length << ": " << message;
    }
}

// A flipped byte may leave a readable file (e.g. in the pixel values); it must
// never crash or read out of bounds (run under the sanitizers).
TEST(BadInput, CorruptExrNeverCrashes) {
    TempFolder folder;
    const std::vector<uint8_t> whole = smallExr(folder);
    const std::string bad = folder.file("bad.exr");
    int refused = 0;
    for (size_t at = 4; at < whole.size(); ++at) {
        std::vector<uint8_t> bytes = whole;
        bytes[at] ^= 0x5a;
        writeBytes(bad, bytes);
        // If readColor refuses the file, readDepth is skipped for that byte. Only ImageError is
        // caught; another exception type escapes and fails the test.
        try {
            const auto image = readColor(bad);
            // A flipped byte can change the size in the header, so the buffer is held against the
            // size the reader reports, four bytes a pixel.
            EXPECT_EQ(image.pixels.size(), size_t(image.width) * size_t(image.height) * 4);
            const auto depth = readDepth(bad);
            EXPECT_EQ(depth.depth.size(), size_t(depth.width) * size_t(depth.height));
        } catch (const ImageError &e) {
            ++refused;
            ASSERT_TRUE(startsWith(e.what(), bad + ": ")) << e.what();
        }
    }
    // Without this the test would also pass if no change were ever noticed.
    EXPECT_GT(refused, 0);
}

TEST(BadInput, HugeImagesAreRefusedBeforeAllocating) {
    TempFolder folder;
    // A 1 x 1 image whose IHDR says 60000 x 60000, with a matching CRC.
    PngLayout one;
    one.width = one.height = 1;
    one.colorType = PNG_COLOR_TYPE_GRAY;
    one.rows = {{0}};
    writePng(folder.file("tiny.png"), one);
    std::vector<uint8_t> header = readBytes(folder.file("tiny.png"));
    const uint8_t size[8] = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
    // After the 8-byte signature come the chunk's length and type, 4 bytes each, so the width
    // starts at 16 and the height at 20. Both are big-endian: 0xEA60 is 60000.
    std::copy(size, size + 8, header.begin() + 16);
    // A PNG chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset
    // 12, which puts the stored CRC at 29. Left stale, it could get the file refused as corrupt
    // before the size is looked at.
    const auto crc = uint32_t(::crc32(0, header.data() + 12, 17));
    // High byte first: i = 0 shifts by 24, i = 3 by 0.
    for (int i = 0; i < 4; ++i)
        header[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    writeBytes(folder.file("huge.png"), header);
    EXPECT_EQ(imageErrorOf([&] { readColor(folder.file("huge.png")); }),
              folder.file("huge.png") +
                  ": the image is too large (60000 x 60000; the limit is 268435456 pixels, "
                  "raised with --max-pixels)");

    // Box corners are inclusive, so 0 to 59999 is 60000 pixels. The file is closed without any
    // pixels written, so the test itself needs no memory for them.
    const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(59999, 59999));
    Imf::Header exrHeader(window, window);
    exrHeader.channels().insert("Z", Imf::Channel(Imf::FLOAT));
    { Imf::OutputFile unwritten(folder.file("huge.exr").c_str(), exrHeader); }
    EXPECT_EQ(imageErrorOf([&] { readDepth(folder.file("huge.exr")); }),
              folder.file("huge.exr") +
                  ": the image is too large (60000 x 60000; the limit is 268435456 pixels, "
                  "raised with --max-pixels)");
}

TEST(BadInput, ExrWithoutItsPixelsIsRefused) {
    TempFolder folder;
    // A 10 x 10 image, well under the limit, whose header is complete: the refusal has to come
    // from reading the pixels.
    const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(9, 9));
    Imf::Header header(window, window);
    header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
    { Imf::OutputFile unwritten(folder.file("empty.exr").c_str(), header); }
    const std::string message = imageErrorOf([&] { readDepth(folder.file("empty.exr")); });
    EXPECT_TRUE(
        startsWith(message, folder.file("empty.exr") + ": corrupt or unreadable OpenEXR file ("))
        << message;
    // The library's own reason must survive inside the message, here naming the first scan line.
    EXPECT_NE(message.find("Scan line 0 is missing"), std::string::npos) << message;
}

} // namespace
} // namespace image_test
