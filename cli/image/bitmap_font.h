// A built-in 5 x 7 pixel font for printable ASCII, for captions.
#ifndef LENSMIST_CLI_IMAGE_BITMAP_FONT_H
#define LENSMIST_CLI_IMAGE_BITMAP_FONT_H

#include <array>
#include <cstdint>
#include <string>

#include "cli/image/image_io.h"

namespace cli::image::detail {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = kGlyphWidth + 1;

// Seven rows, top first; bit 4 is the leftmost column. Characters outside
// printable ASCII give the glyph of '?'.
const std::array<uint8_t, kGlyphHeight> &glyphRows(char c);

// Draws `text` with its top-left corner at (x, y), each font pixel a scale x
// scale square; pixels outside the image or right of `clipRight` are skipped.
void drawText(RgbaImage &image, int x, int y, const std::string &text, int scale,
              const uint8_t color[4], int clipRight);

} // namespace cli::image::detail

#endif
