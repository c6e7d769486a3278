// The part of a frame the page's viewport shows: the frame's own pixels at
// full size, the mean of the pixels covered when smaller, and refusals of
// regions the frame does not hold.
#include "cli/preview/frame_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace {

// Fills the image with a repeatable scramble of the byte index, so that a shifted or swapped pixel
// is likely to show.
cli::image::RgbaImage pattern(int width, int height) {
    cli::image::RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height * 4);
    // Only bits 13 to 20 of the product are kept, so the bytes are the same with a 32-bit or a
    // 64-bit size_t.
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    return image;
}

// Rows are packed with four bytes a pixel. Nothing checks the position, so callers stay within the
// image.
const uint8_t *pixel(const cli::image::RgbaImage &image, int x, int y) {
    return image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
}

TEST(FrameView, AtFullSizeGivesTheFramesOwnPixels) {
    const cli::image::RgbaImage frame = pattern(301, 207);
    // A region is x, y, width and height in the frame, then the size of the view. The three cases
    // are the whole frame, an inner part and the single bottom right pixel.
    for (const cli::preview::FrameRegion region :
         {cli::preview::FrameRegion{0, 0, 301, 207, 301, 207},
          cli::preview::FrameRegion{17, 33, 100, 61, 100, 61},
          cli::preview::FrameRegion{300, 206, 1, 1, 1, 1}}) {
        const cli::image::RgbaImage view = cli::preview::frameView(frame, region);
        // The sizes are asserted first because the loops index the view by the region's size.
        ASSERT_EQ(view.width, region.width);
        ASSERT_EQ(view.height, region.height);
        for (int y = 0; y < region.height; ++y)
            for (int x = 0; x < region.width; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(pixel(view, x, y)[c], pixel(frame, region.x + x, region.y + y)[c])
                        << x << ", " << y;
    }
}

TEST(FrameView, SmallerAveragesThePixelsEachViewPixelCovers) {
    const cli::image::RgbaImage frame = pattern(97, 64);
    // 2 x 2 blocks, then uneven cuts: 97 columns into 40, 64 rows into 25.
    const cli::image::RgbaImage halves = cli::preview::frameView(frame, {1, 0, 96, 64, 48, 32});
    for (int c = 0; c < 4; ++c) {
        // The region starts at column 1 and is halved, so view pixel (10, 5) covers columns 21 and
        // 22 and rows 10 and 11.
        const int sum = pixel(frame, 21, 10)[c] + pixel(frame, 22, 10)[c] +
                        pixel(frame, 21, 11)[c] + pixel(frame, 22, 11)[c];
        // Adding half the divisor rounds to nearest with halves up: a sum of 10 gives 3.
        EXPECT_EQ(pixel(halves, 10, 5)[c], (sum + 2) / 4);
    }
    const cli::image::RgbaImage uneven = cli::preview::frameView(frame, {0, 0, 97, 64, 40, 25});
    // The first, a middle and the last view pixel are checked on each axis.
    for (int oy : {0, 12, 24})
        for (int ox : {0, 19, 39}) {
            // The end of one block is the start of the next, so no pixel is skipped or counted
            // twice. View pixel (19, 12) covers columns 46 and 47 and rows 30 to 32, six pixels,
            // while the last one covers three columns and three rows.
            const int x0 = 97 * ox / 40, x1 = 97 * (ox + 1) / 40;
            const int y0 = 64 * oy / 25, y1 = 64 * (oy + 1) / 25;
            const int count = (x1 - x0) * (y1 - y0);
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        sum += pixel(frame, x, y)[c];
                EXPECT_EQ(pixel(uneven, ox, oy)[c], (sum + count / 2) / count) << ox << ", " << oy;
            }
        }
}

TEST(FrameView, RefusesRegionsTheFrameDoesNotHold) {
    const cli::image::RgbaImage frame = pattern(40, 30);
    // The third region ends at column 41 of 40 and the fourth at row 31 of 30. In the last, x +
    // width exceeds the int range, so the bounds must be refused without relying on that sum in an
    // int.
    for (const cli::preview::FrameRegion region : {
             cli::preview::FrameRegion{0, 0, 0, 30, 1, 1},   // empty
             cli::preview::FrameRegion{0, 0, 40, 30, 0, 10}, // nothing to send
             cli::preview::FrameRegion{1, 0, 40, 30, 40, 30},
             cli::preview::FrameRegion{0, 25, 40, 6, 40, 6},
             cli::preview::FrameRegion{0, 0, 10, 10, 11, 10}, // larger than its region
             cli::preview::FrameRegion{2147483647, 0, 2, 2, 1, 1},
         })
        EXPECT_THROW(cli::preview::frameView(frame, region), std::invalid_argument)
            << region.x << " " << region.y << " " << region.width << " " << region.height;
}

} // namespace
