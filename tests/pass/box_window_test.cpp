// Which samples a box takes: clipping at the frame's edges, the rows of one
// field, radii beyond the frame or below zero, and the truncated mean.
#include "pass_host.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace pass_tests;

namespace {

constexpr float SHARP_DEPTH = 1.0f;    // in focus without focus objects
constexpr float BLURRED_DEPTH = -1.0f; // in front of the default near depth

struct WindowCase {
    const char *name;
    int32_t width, height;
    bool fields;
    int32_t radius;
    int32_t x, y;
    std::vector<int32_t> rows;
    int32_t firstColumn, lastColumn;
};

using Cell = std::pair<int32_t, int32_t>; // column, row

// The cells whose value reaches pixel (x, y): every cell in turn holds 255 in
// the red plane, all others 0; only pixel (x, y) lies out of focus.
std::set<Cell> sampledCells(PassHost &pass, const WindowCase &c, PixelSamples &calls) {
    std::set<Cell> cells;
    harness::FrameBuffers frame(c.width, c.height);
    fillFrame(frame, 0, 0, 0, 0, SHARP_DEPTH);
    frame.depth()[static_cast<size_t>(c.y) * c.width + c.x] = BLURRED_DEPTH;
    for (int32_t row = 0; row < c.height; ++row)
        for (int32_t column = 0; column < c.width; ++column) {
            auto &red = frame.input(BUF_RED);
            std::fill(red.begin(), red.end(), 0);
            red[static_cast<size_t>(row) * c.width + column] = 255;
            frame.clearTrace();
            frame.setTracing(true);
            pass.run(frame);
            if (frame.output(BUF_RED)[static_cast<size_t>(c.y) * c.width + c.x] != 0)
                cells.insert({column, row});
        }
    const auto pixels = samplesPerPixel(frame.trace());
    if (const PixelSamples *own = samplesAt(pixels, c.x, c.y))
        calls = *own;
    return cells;
}

std::vector<int32_t> span(int32_t first, int32_t last, int32_t step = 1) {
    std::vector<int32_t> values;
    for (int32_t v = first; v <= last; v += step)
        values.push_back(v);
    return values;
}

constexpr int32_t MAX32 = std::numeric_limits<int32_t>::max();
constexpr int32_t MIN32 = std::numeric_limits<int32_t>::min();

const WindowCase WINDOW_CASES[] = {
    {"top-left, r 2", 7, 6, false, 2, 0, 0, span(0, 2), 0, 2},
    {"bottom-right, r 2", 7, 6, false, 2, 6, 5, span(3, 5), 4, 6},
    {"inside, r 1", 7, 6, false, 1, 3, 2, span(1, 3), 2, 4},
    {"fields, r 1, row 0", 5, 8, true, 1, 2, 0, {0, 2}, 1, 3},
    {"fields, r 1, row 1", 5, 8, true, 1, 2, 1, {1, 3}, 1, 3},
    {"fields, r 1, last row", 5, 8, true, 1, 2, 7, {5, 7}, 1, 3},
    {"fields, r 1, last row of an odd height", 5, 7, true, 1, 0, 6, {4, 6}, 0, 1},
    {"fields, r 3, row 4", 5, 12, true, 3, 2, 4, {0, 2, 4, 6, 8, 10}, 0, 4},
    {"fields, r 3, row 5", 5, 12, true, 3, 2, 5, {1, 3, 5, 7, 9, 11}, 0, 4},
    {"frames, r 3, 5 rows, row 0", 9, 5, false, 3, 4, 0, span(0, 3), 1, 7},
    {"frames, r 3, 5 rows, row 1", 9, 5, false, 3, 4, 1, span(0, 4), 1, 7},
    {"frames, r 3, 5 rows, row 2", 9, 5, false, 3, 4, 2, span(0, 4), 1, 7},
    {"frames, r 3, 5 rows, row 3", 9, 5, false, 3, 4, 3, span(0, 4), 1, 7},
    {"frames, r 3, 5 rows, row 4", 9, 5, false, 3, 4, 4, span(1, 4), 1, 7},
    {"r 100 beyond the frame", 6, 7, false, 100, 2, 3, span(0, 6), 0, 5},
    {"largest radius", 6, 7, false, MAX32, 5, 6, span(0, 6), 0, 5},
    {"largest radius, fields, even row", 6, 7, true, MAX32, 1, 4, {0, 2, 4, 6}, 0, 5},
    {"largest radius, fields, odd row", 6, 7, true, MAX32, 1, 3, {1, 3, 5}, 0, 5},
    {"largest radius, one pixel", 1, 1, true, MAX32, 0, 0, {0}, 0, 0},
    {"r 0", 5, 5, false, 0, 2, 2, {2}, 2, 2},
    {"negative radius", 5, 5, true, -3, 2, 2, {2}, 2, 2},
    {"most negative radius", 5, 5, false, MIN32, 4, 0, {0}, 4, 4},
};

} // namespace

TEST(BoxWindow, TakesExactlyTheClippedRowsOfThePixelsField) {
    for (const WindowCase &c : WINDOW_CASES) {
        SCOPED_TRACE(c.name);
        PassHost pass;
        pass.scene.setFieldRendering(c.fields);
        pass.setBlur(0.0, c.radius); // focus area 0: every blurred pixel takes the full radius

        PixelSamples calls{};
        const std::set<Cell> cells = sampledCells(pass, c, calls);

        std::set<Cell> expected;
        for (int32_t row : c.rows)
            for (int32_t column = c.firstColumn; column <= c.lastColumn; ++column)
                expected.insert({column, row});
        EXPECT_EQ(cells, expected);

        // One byteLine call per sample: red's box, then green's, then blue's,
        // each row by row from the top.
        std::vector<int32_t> codes;
        std::vector<int32_t> rows;
        for (int32_t code : {BUF_RED, BUF_GREEN, BUF_BLUE})
            for (int32_t row : c.rows)
                for (int32_t column = c.firstColumn; column <= c.lastColumn; ++column) {
                    codes.push_back(code);
                    rows.push_back(row);
                }
        EXPECT_EQ(calls.bufferCodes, codes);
        EXPECT_EQ(calls.rows, rows);
    }
}

TEST(BoxWindow, MeanIsTruncatedDownward) {
    struct MeanCase {
        std::vector<uint8_t> samples;
        uint8_t mean;
    };
    const MeanCase cases[] = {
        {{0, 0, 1}, 0},
        {{255, 255, 254}, 254},
        {{10, 11, 13}, 11},
        {{255, 255, 255}, 255},
        {{1, 2, 3, 4, 5, 6, 7, 8, 254}, 32}, // 290 / 9 = 32.2
        {std::vector<uint8_t>(81, 255), 255},
        {std::vector<uint8_t>(49, 1), 1},
    };
    for (const MeanCase &c : cases) {
        // One row whose middle pixel's box is the whole row.
        const int32_t width = static_cast<int32_t>(c.samples.size());
        ASSERT_EQ(width % 2, 1);
        PassHost pass;
        pass.setBlur(0.0, width / 2);
        harness::FrameBuffers frame(width, 1);
        fillFrame(frame, 0, 0, 0, 77, BLURRED_DEPTH);
        for (size_t i = 0; i < c.samples.size(); ++i) {
            frame.input(BUF_RED)[i] = c.samples[i];
            frame.input(BUF_GREEN)[i] = c.samples[c.samples.size() - 1 - i];
        }
        pass.run(frame);
        const size_t centre = static_cast<size_t>(width / 2);
        EXPECT_EQ(frame.output(BUF_RED)[centre], c.mean);
        EXPECT_EQ(frame.output(BUF_GREEN)[centre], c.mean);
        EXPECT_EQ(frame.output(BUF_BLUE)[centre], 0);
        EXPECT_EQ(frame.output(BUF_ALPHA)[centre], 77);
    }
}

// A box that reaches past the left or the right edge takes only the row's own
// samples. The frame's rows lie end to end in one buffer, so a box that ran
// past an edge would read the neighbouring row's samples (255 here) and count
// them: the mean shows it directly, without a read outside the buffer.
TEST(BoxWindow, EdgesClipTheMeanToTheRowsOwnSamples) {
    struct EdgeCase {
        const char *name;
        int32_t x;
        int32_t radius;
        uint8_t mean;
    };
    // Row 1 of a 5 by 3 frame holds 0, 30, 60, 90, 120; rows 0 and 2 hold 255.
    // With fields the box of row 1 has that row alone, whatever the radius.
    const EdgeCase cases[] = {
        {"left edge, r 1", 0, 1, 15}, // (0 + 30) / 2
        {"left edge, r 3", 0, 3, 45}, // (0 + 30 + 60 + 90) / 4
        {"one in from the left, r 2", 1, 2, 45},
        {"right edge, r 1", 4, 1, 105}, // (90 + 120) / 2
        {"right edge, r 3", 4, 3, 75},  // (30 + 60 + 90 + 120) / 4
        {"whole row from the middle, r 9", 2, 9, 60},
    };
    for (const EdgeCase &c : cases) {
        SCOPED_TRACE(c.name);
        PassHost pass;
        pass.scene.setFieldRendering(true);
        pass.setBlur(0.0, c.radius);
        harness::FrameBuffers frame(5, 3);
        fillFrame(frame, 255, 255, 255, 0, SHARP_DEPTH);
        for (int32_t column = 0; column < 5; ++column) {
            frame.input(BUF_RED)[5 + column] = static_cast<uint8_t>(30 * column);
            frame.input(BUF_GREEN)[5 + column] = static_cast<uint8_t>(30 * column);
            frame.input(BUF_BLUE)[5 + column] = static_cast<uint8_t>(30 * column);
        }
        frame.depth()[static_cast<size_t>(5 + c.x)] = BLURRED_DEPTH;
        pass.run(frame);
        const size_t at = static_cast<size_t>(5 + c.x);
        EXPECT_EQ(frame.output(BUF_RED)[at], c.mean);
        EXPECT_EQ(frame.output(BUF_GREEN)[at], c.mean);
        EXPECT_EQ(frame.output(BUF_BLUE)[at], c.mean);
    }
}
