/*
 * Builds small RGBA images in memory, passes them to contactSheet and checks the sheet pixel by
 * pixel, so no test touches a file. The expected positions follow from the margin, the top edge of
 * the panels and the panel sizes. The solid helper makes the inputs, while at and regionIs read
 * the result. Captions are compared with the same glyph rows that the font header supplies, and
 * refused input is checked by the exact error text.
 */
#include <gtest/gtest.h>

#include "cli/image/bitmap_font.h"
#include "cli/image/image_io.h"
#include "image_test_files.h"

using cli::image::contactSheet;
using cli::image::RgbaImage;

namespace image_test {
namespace {

using Pixel = std::vector<uint8_t>;
const Pixel kBackground = {40, 40, 40, 255};
const Pixel kText = {235, 235, 235, 255};
constexpr int kMargin = 8;
// The sum is 28: captions occupy rows 8 to 21, six rows of gap follow, and panels start at row 28.
// The tests use this figure for both the sheet height and the panel positions, so a change to the
// caption's scale or gap must be made here too.
constexpr int kPanelTop = 8 + 14 + 6; // margin, caption of 7 rows at scale 2, gap

// Appends the four bytes of the color once per pixel, which keeps the pixel count in step with
// width and height. Tests that need a malformed image change a field afterwards.
RgbaImage solid(int width, int height, Pixel color) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i)
        image.pixels.insert(image.pixels.end(), color.begin(), color.end());
    return image;
}

// Copies four bytes from offset (y * width + x) * 4, with rows stored top to bottom without
// padding. Coordinates are not checked, so callers must stay inside the image.
Pixel at(const RgbaImage &image, int x, int y) {
    const auto start =
        image.pixels.begin() + std::ptrdiff_t((size_t(y) * size_t(image.width) + size_t(x)) * 4);
    return {start, start + 4};
}

// Compares all four bytes of each pixel, alpha included, and stops at the first difference. A
// region of zero width or height counts as a match.
bool regionIs(const RgbaImage &image, int left, int top, int width, int height,
              const Pixel &color) {
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            if (at(image, x, y) != color)
                return false;
    return true;
}

TEST(ContactSheet, PanelsSitSideBySideWithMarginsAndCaptionsAbove) {
    const RgbaImage red = solid(14, 10, {255, 0, 0, 255});
    const RgbaImage green = solid(6, 10, {0, 255, 0, 255});
    const RgbaImage sheet = contactSheet({{"I", &red}, {"", &green}});
    // That is 8 + 14 + 8 + 6 + 8 = 44 wide, with one margin shared between neighbors, and below it
    // 28 + 10 + 8 = 46 high.
    ASSERT_EQ(sheet.width, kMargin + 14 + kMargin + 6 + kMargin);
    ASSERT_EQ(sheet.height, kPanelTop + 10 + kMargin);
    EXPECT_TRUE(regionIs(sheet, kMargin, kPanelTop, 14, 10, {255, 0, 0, 255}));
    // The second panel starts after two margins and the first panel, at x = 8 + 14 + 8 = 30.
    EXPECT_TRUE(regionIs(sheet, 2 * kMargin + 14, kPanelTop, 6, 10, {0, 255, 0, 255}));
    EXPECT_TRUE(regionIs(sheet, 0, 0, sheet.width, kMargin, kBackground));
    EXPECT_TRUE(regionIs(sheet, kMargin + 14, kPanelTop, kMargin, 10, kBackground));
    EXPECT_TRUE(regionIs(sheet, 0, kPanelTop + 10, sheet.width, kMargin, kBackground));

    // 'I' starts with the row .###. ; each font pixel is 2 x 2.
    EXPECT_EQ(at(sheet, kMargin, kMargin), kBackground);
    // Font columns 1 to 3 are lit, so at scale 2 they cover x = 10 to 15 and y = 8 to 9. The unlit
    // columns 0 and 4 are probed on either side.
    EXPECT_TRUE(regionIs(sheet, kMargin + 2, kMargin, 6, 2, kText));
    EXPECT_EQ(at(sheet, kMargin + 8, kMargin), kBackground);
    // Font column 2 gives x = 12 to 13, and rows 1 to 5 give the ten pixel rows y = 10 to 19.
    EXPECT_TRUE(regionIs(sheet, kMargin + 4, kMargin + 2, 2, 10, kText)) << "the stem";
    EXPECT_TRUE(regionIs(sheet, 2 * kMargin + 14, kMargin, 6, 14, kBackground)) << "empty caption";
}

TEST(ContactSheet, CaptionIsDrawnFromTheFontAndClippedToItsPanel) {
    const RgbaImage wide = solid(80, 4, {0, 0, 0, 255});
    const RgbaImage narrow = solid(3, 4, {0, 0, 0, 255});
    const RgbaImage sheet = contactSheet({{"depth", &wide}, {"result", &narrow}});
    for (int i = 0; i < 5; ++i) {
        // The reference is to the font's own rows, so this test follows a redrawn glyph without
        // any edit.
        const auto &rows = cli::image::detail::glyphRows("depth"[i]);
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column) {
                // Bit 4 is the leftmost of five columns: 0x10 >> 0 is 16 for column 0 and 0x10 >>
                // 4 is 1 for column 4.
                const bool lit = rows[size_t(row)] & (0x10 >> column);
                // Glyphs advance by six columns, five of glyph and one blank, so the 'e' at i = 1
                // starts at x = 8 + 12 = 20. The top left pixel of each 2 x 2 block stands for the
                // block.
                EXPECT_EQ(at(sheet, kMargin + (i * 6 + column) * 2, kMargin + row * 2),
                          lit ? kText : kBackground)
                    << "glyph " << i << " row " << row << " column " << column;
            }
    }
    const int narrowLeft = kMargin + 80 + kMargin;
    // The panel spans x = 96 to 98, so the margin from 99 to the sheet's right edge must stay
    // clear over its full height, though "result" is far wider than three pixels.
    EXPECT_TRUE(regionIs(sheet, narrowLeft + 3, 0, kMargin, sheet.height, kBackground))
        << "caption stops at the panel's edge";
    // Some pixel must differ from the background; otherwise a caption dropped altogether would
    // also pass the clipping check.
    EXPECT_FALSE(regionIs(sheet, narrowLeft, kMargin, 3, 14, kBackground)) << "but starts";
}

TEST(ContactSheet, TallerPanelsAreScaledDownByAreaAverage) {
    RgbaImage stripes; // 4 x 2, columns black, white, black, white
    stripes.width = 4;
    stripes.height = 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t v = x % 2 ? 255 : 0;
            stripes.pixels.insert(stripes.pixels.end(), {v, v, v, 255});
        }
    const RgbaImage small = solid(3, 1, {9, 9, 9, 255});
    // The lowest panel, one row high, sets the common height. The stripes shrink from 4 x 2 to 2 x
    // 1 and keep their proportions, while the small panel keeps its size.
    const RgbaImage sheet = contactSheet({{"a", &stripes}, {"b", &small}});
    ASSERT_EQ(sheet.height, kPanelTop + 1 + kMargin);
    ASSERT_EQ(sheet.width, kMargin + 2 + kMargin + 3 + kMargin);
    // Each result pixel covers a 2 x 2 block with two black and two white samples, and the mean of
    // 127.5 rounds up to 128.
    EXPECT_TRUE(regionIs(sheet, kMargin, kPanelTop, 2, 1, {128, 128, 128, 255}));
    EXPECT_TRUE(regionIs(sheet, 2 * kMargin + 2, kPanelTop, 3, 1, {9, 9, 9, 255}));
}

TEST(ContactSheet, TransparentPixelsShowTheBackground) {
    RgbaImage image = solid(2, 1, {255, 255, 255, 0});
    // Byte 7 is the alpha of the second pixel (1 * 4 + 3), so that pixel becomes opaque white
    // while the first stays fully transparent.
    image.pixels[7] = 255;
    const RgbaImage sheet = contactSheet({{"x", &image}});
    EXPECT_EQ(at(sheet, kMargin, kPanelTop), kBackground);
    EXPECT_EQ(at(sheet, kMargin + 1, kPanelTop), (Pixel{255, 255, 255, 255}));
}

TEST(ContactSheet, MissingOrMalformedPanelsAreRefused) {
    EXPECT_EQ(imageErrorOf([] { contactSheet({}); }), "contact sheet: no panels");
    EXPECT_EQ(imageErrorOf([] {
                  contactSheet({{"input", nullptr}});
              }),
              "contact sheet: the panel \"input\" has no image");
    // Four pixels give 16 bytes, but 2 x 3 would need 24. The mismatch must be found before the
    // pixels are used.
    RgbaImage broken = solid(2, 2, {1, 2, 3, 4});
    broken.height = 3;
    EXPECT_EQ(imageErrorOf([&] {
                  contactSheet({{"depth", &broken}});
              }),
              "contact sheet: panel \"depth\": the image is malformed (2 x 3 with 16 bytes)");
    // An image of 0 x 0 with no bytes agrees with itself, so it gets its own message instead of
    // the malformed one.
    const RgbaImage empty;
    EXPECT_EQ(imageErrorOf([&] {
                  contactSheet({{"result", &empty}});
              }),
              "contact sheet: the panel \"result\" is empty");
}

} // namespace
} // namespace image_test
