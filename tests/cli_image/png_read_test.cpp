/*
 * Writes small PNG files with writePng and checks that readColor turns each of them into 8-bit
 * RGBA, row after row. A test describes its file as a PngLayout whose rows hold the raw sample
 * bytes, states or computes the RGBA it expects, and compares the whole pixel array. The helpers
 * take a PngLayout by value and return the changed copy, so they can be nested around one layout()
 * call. The tests share no state, since each has a TempFolder of its own.
 */
#include <gtest/gtest.h>
#include <png.h>

#include "cli/image/image_io.h"
#include "image_test_files.h"

using cli::image::readColor;
using cli::image::RgbaImage;

namespace image_test {
namespace {

// Scales 0..65535 to 0..255, rounding to the nearest by adding half the divisor before the integer
// division. 0x0080 gives (32640 + 32767) / 65535 = 0 and 0x0081 gives (32895 + 32767) / 65535 = 1,
// whereas taking the high byte alone would give 0 for both. The largest sum, 65535 * 255 + 32767,
// fits in 32 bits.
uint8_t reduce16(unsigned value) {
    return uint8_t((value * 255 + 32767) / 65535);
}

// PNG stores 16-bit samples with the high byte first, so 0x1234 becomes 0x12, 0x34. Bits above the
// low 16 are dropped.
std::vector<uint8_t> big16(std::initializer_list<unsigned> values) {
    std::vector<uint8_t> bytes;
    for (unsigned value : values) {
        bytes.push_back(uint8_t(value >> 8));
        bytes.push_back(uint8_t(value & 0xff));
    }
    return bytes;
}

struct PngCase {
    const char *name;
    PngLayout layout;
    std::vector<uint8_t> expected; // RGBA, row-major
};

// Each row is already packed to the bit depth, so eight 1-bit pixels take one byte. Nothing here
// checks the rows against width, height and depth; the caller has to keep them in step.
PngLayout layout(int width, int height, int colorType, int bitDepth,
                 std::vector<std::vector<uint8_t>> rows) {
    PngLayout s;
    s.width = width;
    s.height = height;
    s.colorType = colorType;
    s.bitDepth = bitDepth;
    s.rows = std::move(rows);
    return s;
}

// The alpha values belong to the palette entries from index 0 on and may be fewer than the
// entries; the cases expect the entries beyond them to be opaque.
PngLayout withPalette(PngLayout s, std::vector<uint8_t> palette, std::vector<uint8_t> alpha = {}) {
    s.palette = std::move(palette);
    s.transparency = std::move(alpha);
    return s;
}

// The key is given in the file's own sample depth, so for a 16-bit image it is a full 16-bit
// value.
PngLayout withGreyKey(PngLayout s, uint16_t grey) {
    s.transparentKey = true;
    s.keyGrey = grey;
    return s;
}

// A pixel matches only if all three samples do: with the key 1, 2, 3 the pixel 1, 2, 4 stays
// opaque.
PngLayout withRgbKey(PngLayout s, uint16_t r, uint16_t g, uint16_t b) {
    s.transparentKey = true;
    s.keyRed = r;
    s.keyGreen = g;
    s.keyBlue = b;
    return s;
}

std::vector<PngCase> pngCases() {
    const std::vector<uint8_t> palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    // Samples below 8 bits are packed from the high bits down and grey ones are stretched to
    // 0..255: 0x1B is 0, 1, 2, 3 at 2 bits and gives 0, 85, 170, 255. Palette samples are indices
    // and are not stretched: 0xE4 picks entries 3, 2, 1, 0. The 16-bit key case uses 0x1234 and
    // 0x1235, which both reduce to 18, so it passes only if the key is compared before the
    // reduction.
    return {
        {"grey 1-bit",
         layout(8, 1, PNG_COLOR_TYPE_GRAY, 1, {{0xB2}}),
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255,
          0,   0,   0,   255, 0, 0, 0, 255, 255, 255, 255, 255, 0,   0,   0,   255}},
        {"grey 2-bit",
         layout(4, 1, PNG_COLOR_TYPE_GRAY, 2, {{0x1B}}),
         {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
        {"grey 4-bit",
         layout(2, 1, PNG_COLOR_TYPE_GRAY, 4, {{0x3C}}),
         {51, 51, 51, 255, 204, 204, 204, 255}},
        {"grey 8-bit",
         layout(3, 1, PNG_COLOR_TYPE_GRAY, 8, {{0, 128, 255}}),
         {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
        {"grey 16-bit",
         layout(3, 1, PNG_COLOR_TYPE_GRAY, 16, {big16({0x0080, 0x0081, 0xFFFF})}),
         {0, 0, 0, 255, 1, 1, 1, 255, 255, 255, 255, 255}},
        {"grey+alpha 8-bit",
         layout(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{10, 20, 200, 255}}),
         {10, 10, 10, 20, 200, 200, 200, 255}},
        {"grey+alpha 16-bit",
         layout(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {big16({0x1234, 0xFEDC})}),
         {reduce16(0x1234), reduce16(0x1234), reduce16(0x1234), reduce16(0xFEDC)}},
        {"RGB 8-bit",
         layout(2, 1, PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 250, 251, 252}}),
         {1, 2, 3, 255, 250, 251, 252, 255}},
        {"RGB 16-bit",
         layout(1, 1, PNG_COLOR_TYPE_RGB, 16, {big16({0x0081, 0x8000, 0xFFFF})}),
         {1, reduce16(0x8000), 255, 255}},
        {"RGBA 8-bit",
         layout(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {{1, 2, 3, 4, 5, 6, 7, 0}}),
         {1, 2, 3, 4, 5, 6, 7, 0}},
        {"RGBA 16-bit",
         layout(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {big16({0x7F7F, 0x0001, 0xFF00, 0x8080})}),
         {reduce16(0x7F7F), 0, reduce16(0xFF00), reduce16(0x8080)}},
        {"palette 1-bit",
         withPalette(layout(2, 1, PNG_COLOR_TYPE_PALETTE, 1, {{0x40}}), {255, 0, 0, 0, 255, 0}),
         {255, 0, 0, 255, 0, 255, 0, 255}},
        {"palette 2-bit",
         withPalette(layout(4, 1, PNG_COLOR_TYPE_PALETTE, 2, {{0xE4}}), palette, {0, 128}),
         {10, 20, 30, 255, 0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0}},
        {"palette 4-bit",
         withPalette(layout(2, 1, PNG_COLOR_TYPE_PALETTE, 4, {{0x32}}), palette),
         {10, 20, 30, 255, 0, 0, 255, 255}},
        {"palette 8-bit",
         withPalette(layout(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {{3, 1, 0}}), palette, {7, 8, 9, 10}),
         {10, 20, 30, 10, 0, 255, 0, 8, 255, 0, 0, 7}},
        {"grey 8-bit, transparent key",
         withGreyKey(layout(2, 1, PNG_COLOR_TYPE_GRAY, 8, {{128, 129}}), 128),
         {128, 128, 128, 0, 129, 129, 129, 255}},
        {"grey 16-bit, transparent key",
         withGreyKey(layout(2, 1, PNG_COLOR_TYPE_GRAY, 16, {big16({0x1234, 0x1235})}), 0x1234),
         {reduce16(0x1234), reduce16(0x1234), reduce16(0x1234), 0, reduce16(0x1235),
          reduce16(0x1235), reduce16(0x1235), 255}},
        {"RGB 8-bit, transparent key",
         withRgbKey(layout(2, 1, PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 1, 2, 4}}), 1, 2, 3),
         {1, 2, 3, 0, 1, 2, 4, 255}},
        {"two rows",
         layout(1, 2, PNG_COLOR_TYPE_RGB, 8, {{9, 8, 7}, {6, 5, 4}}),
         {9, 8, 7, 255, 6, 5, 4, 255}},
    };
}

TEST(PngRead, EveryColorTypeAndBitDepthGivesItsRgbaBytes) {
    TempFolder folder;
    for (const PngCase &c : pngCases()) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same name, so the trace above is what tells which case failed.
        const std::string path = folder.file("case.png");
        writePng(path, c.layout);
        const RgbaImage image = readColor(path);
        EXPECT_EQ(image.width, c.layout.width);
        EXPECT_EQ(image.height, c.layout.height);
        EXPECT_EQ(image.pixels, c.expected);
    }
}

TEST(PngRead, SixteenBitSamplesAreRoundedToEightBitsForEveryValue) {
    TempFolder folder;
    // 256 x 256 pixels hold each of the 65536 sample values exactly once; the rows are filled in
    // below, before the file is written.
    PngLayout s = layout(256, 256, PNG_COLOR_TYPE_GRAY, 16, {});
    std::vector<uint8_t> expected;
    for (unsigned y = 0; y < 256; ++y) {
        std::vector<uint8_t> row;
        for (unsigned x = 0; x < 256; ++x) {
            const unsigned value = y * 256 + x;
            row.push_back(uint8_t(value >> 8));
            row.push_back(uint8_t(value & 0xff));
            expected.insert(expected.end(),
                            {reduce16(value), reduce16(value), reduce16(value), 255});
        }
        s.rows.push_back(row);
    }
    writePng(folder.file("ramp16.png"), s);
    EXPECT_EQ(readColor(folder.file("ramp16.png")).pixels, expected);
}

TEST(PngRead, InterlacedImageIsDeinterlaced) {
    TempFolder folder;
    // Neither 11 nor 9 is a multiple of 8, so the 8 x 8 blocks of PNG interlacing are cut off at
    // the right and bottom edges.
    PngLayout s = layout(11, 9, PNG_COLOR_TYPE_RGB, 8, {});
    std::vector<uint8_t> expected;
    for (int y = 0; y < 9; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < 11; ++x) {
            // No product exceeds 200, so nothing wraps, and red and green together identify the
            // pixel's place: a pixel put in the wrong spot changes the result.
            const uint8_t r = uint8_t(x * 20), g = uint8_t(y * 25), b = uint8_t(x * y);
            row.insert(row.end(), {r, g, b});
            expected.insert(expected.end(), {r, g, b, 255});
        }
        s.rows.push_back(row);
    }
    // The rows stay in normal top-to-bottom order; only this flag asks for an interlaced file.
    s.interlaced = true;
    writePng(folder.file("interlaced.png"), s);
    EXPECT_EQ(readColor(folder.file("interlaced.png")).pixels, expected);
}

TEST(PngRead, FormatIsTakenFromTheContentNotTheName) {
    TempFolder folder;
    // PNG bytes under an .exr name: a reader that went by the extension would choose the wrong
    // decoder.
    writePng(folder.file("picture.exr"), layout(1, 1, PNG_COLOR_TYPE_RGB, 8, {{7, 8, 9}}));
    EXPECT_EQ(cli::image::detectFormat(folder.file("picture.exr")), cli::image::ImageFormat::Png);
    EXPECT_EQ(readColor(folder.file("picture.exr")).pixels, (std::vector<uint8_t>{7, 8, 9, 255}));
}

} // namespace
} // namespace image_test
