/*
 * Lays captioned panels side by side on one sheet. contactSheet first checks the panels and finds
 * the smallest height, then scales each panel to it while adding up the sheet's width, and only
 * then allocates the sheet and draws. paste does not clip, so the sheet's size and the panels'
 * positions must come from the same scaled widths and margins.
 */
#include <algorithm>
#include <cmath>

#include "cli/image/bitmap_font.h"
#include "cli/image/image_checks.h"
#include "cli/image/image_io.h"
#include "cli/image/resize.h"

namespace cli::image {
namespace {

constexpr int kMargin = 8;
constexpr int kCaptionScale = 2;
constexpr int kCaptionGap = 6;
// 7 font rows at scale 2 plus the gap of 6 make a band of 20 pixels.
constexpr int kCaptionBand = detail::kGlyphHeight * kCaptionScale + kCaptionGap;
constexpr uint8_t kBackground[4] = {40, 40, 40, 255};
constexpr uint8_t kCaptionColor[4] = {235, 235, 235, 255};

// The panel over the sheet's background, opaque.
RgbaImage overBackground(const RgbaImage &image) {
    RgbaImage opaque = image;
    for (size_t i = 0; i < opaque.pixels.size(); i += 4) {
        const int alpha = opaque.pixels[i + 3];
        // Adding 127 rounds to the nearest value: 200 at alpha 128 over 40 is (25600 + 5080 + 127)
        // / 255 = 120.
        for (size_t c = 0; c < 3; ++c)
            opaque.pixels[i + c] = uint8_t(
                (opaque.pixels[i + c] * alpha + kBackground[c] * (255 - alpha) + 127) / 255);
        opaque.pixels[i + 3] = 255;
    }
    return opaque;
}

void paste(RgbaImage &sheet, const RgbaImage &panel, int left, int top) {
    for (int y = 0; y < panel.height; ++y)
        std::copy_n(
            panel.pixels.data() + size_t(y) * size_t(panel.width) * 4, size_t(panel.width) * 4,
            sheet.pixels.data() + (size_t(top + y) * size_t(sheet.width) + size_t(left)) * 4);
}

} // namespace

RgbaImage contactSheet(const std::vector<std::pair<std::string, const RgbaImage *>> &panels) {
    if (panels.empty())
        throw ImageError("contact sheet: no panels");
    int height = 0;
    for (const auto &[caption, image] : panels) {
        if (!image)
            throw ImageError("contact sheet: the panel \"" + caption + "\" has no image");
        detail::checkRgbaImage(*image, "contact sheet: panel \"" + caption + "\"");
        if (image->width < 1 || image->height < 1)
            throw ImageError("contact sheet: the panel \"" + caption + "\" is empty");
        // 0 can stand for "no height yet" because images less than 1 pixel high were rejected just
        // above.
        height = height == 0 ? image->height : std::min(height, image->height);
    }

    std::vector<RgbaImage> scaled;
    int width = kMargin;
    for (const auto &panel : panels) {
        const RgbaImage &image = *panel.second;
        // The width keeps the panel's proportions: 1920 x 1080 at height 540 becomes 960 wide. A
        // very narrow panel could round to 0, hence the minimum of 1.
        const int panelWidth = std::max(
            1, int(std::lround(double(image.width) * double(height) / double(image.height))));
        // Blending comes before scaling, so the hidden color of transparent pixels does not mix
        // into their neighbors.
        scaled.push_back(detail::resizeByArea(overBackground(image), panelWidth, height));
        // Two panels 100 wide give 8 + 108 + 108 = 224, with a margin at both ends and between
        // them.
        width += panelWidth + kMargin;
    }

    RgbaImage sheet;
    sheet.width = width;
    sheet.height = kMargin + kCaptionBand + height + kMargin;
    sheet.pixels.resize(size_t(sheet.width) * size_t(sheet.height) * 4);
    for (size_t i = 0; i < sheet.pixels.size(); i += 4)
        std::copy_n(kBackground, 4, &sheet.pixels[i]);
    int left = kMargin;
    for (size_t i = 0; i < panels.size(); ++i) {
        // The caption is cut at its own panel's right edge, so a long one does not run into the
        // next panel.
        detail::drawText(sheet, left, kMargin, panels[i].first, kCaptionScale, kCaptionColor,
                         left + scaled[i].width);
        paste(sheet, scaled[i], left, kMargin + kCaptionBand);
        left += scaled[i].width + kMargin;
    }
    return sheet;
}

} // namespace cli::image
