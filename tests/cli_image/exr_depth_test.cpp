/*
 * Checks how depth is found in and read from OpenEXR files and a grey PNG, by writing files with
 * known values and reading them back. Most tests share a fixture that writes one layered and one
 * plain file before each test, and they compare depth values or the full error text. A separate
 * test calls the direct reader for ZIP-compressed scanlines and checks it against the written
 * values and readDepth, including the files it must decline. Reading color and depth in one call
 * is held to the same results as two separate reads.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "cli/base/work_pool.h"
#include "cli/image/exr_zip_lines.h"
#include "cli/image/image_io.h"
#include "image_test_files.h"

#include <ImfMultiPartInputFile.h>
#include <half.h>

using cli::image::DepthImage;
using cli::image::readColorAndDepth;
using cli::image::readDepth;

namespace image_test {
namespace {

// A reference to the shared helper under a shorter name. It runs a callable and returns the error
// message as text.
const auto &errorOf = imageErrorOf;

// GoogleTest makes a new fixture object for each test, so each one gets its own folder and freshly
// written files and may add others without affecting its neighbors.
class ExrDepth : public testing::Test {
protected:
    void SetUp() override {
        // Both Depth.Z and Mist.Z end in Z but hold different values, so a test can tell which
        // layer was taken.
        writeExr(layered, {exrPart(2, 1,
                                   {{"ViewLayer.Combined.R", Imf::FLOAT, {1, 1}},
                                    {"ViewLayer.Combined.G", Imf::FLOAT, {1, 1}},
                                    {"ViewLayer.Combined.B", Imf::FLOAT, {1, 1}},
                                    {"ViewLayer.Depth.Z", Imf::FLOAT, {2.5f, 1e10f}},
                                    {"ViewLayer.Mist.Z", Imf::FLOAT, {0.25f, 1.0f}}})});
        // Again two candidates with different values. 65504 is the largest finite half, and all
        // three Z values are exact in that type, so they can be compared without tolerance.
        writeExr(plain, {exrPart(3, 1,
                                 {{"Z", Imf::HALF, {1.5f, 2.0f, 65504.0f}},
                                  {"depth.Z", Imf::FLOAT, {7, 8, 9}}})});
    }
    // Must stay above the two paths: members are initialized in the order they are declared, and
    // both initializers call folder.file.
    TempFolder folder;
    const std::string layered = folder.file("layered.exr");
    const std::string plain = folder.file("plain.exr");
};

TEST_F(ExrDepth, PlainZIsTheDefaultInAnyPixelType) {
    const DepthImage depth = readDepth(plain);
    EXPECT_EQ(depth.width, 3);
    EXPECT_EQ(depth.height, 1);
    EXPECT_EQ(depth.depth, (std::vector<float>{1.5f, 2.0f, 65504.0f}));
}

TEST_F(ExrDepth, MultiLayerFileDefaultsToTheDepthLayer) {
    // The huge background value comes back as it was stored; reading does not replace it by
    // infinity.
    EXPECT_EQ(readDepth(layered).depth, (std::vector<float>{2.5f, 1e10f}));
}

TEST_F(ExrDepth, NamedChannelIsTakenExactly) {
    EXPECT_EQ(readDepth(layered, "ViewLayer.Mist.Z").depth, (std::vector<float>{0.25f, 1.0f}));
    EXPECT_EQ(readDepth(plain, "depth.Z").depth, (std::vector<float>{7, 8, 9}));
    // The full name only: a layer's tail names no channel.
    const std::string tail = errorOf([&] { readDepth(layered, "Mist.Z"); });
    // rfind with start position 0 can match only at the beginning, so this asks whether the
    // message starts with this text. The channel list after it is left open.
    EXPECT_EQ(tail.rfind(layered + ": no channel \"Mist.Z\"", 0), 0u) << tail;
}

TEST_F(ExrDepth, MissingChannelIsRefusedListingTheChannelsPresent) {
    // A channel asked for by name switches off the search for usual names: "Z" does not fall back
    // to ViewLayer.Depth.Z, although a read without a name would find that one.
    const std::string named = errorOf([&] { readDepth(layered, "Z"); });
    EXPECT_EQ(named, layered + ": no channel \"Z\"; channels present: ViewLayer.Combined.B, "
                               "ViewLayer.Combined.G, ViewLayer.Combined.R, ViewLayer.Depth.Z, "
                               "ViewLayer.Mist.Z");

    const std::string colorOnly = folder.file("color.exr");
    writeExr(
        colorOnly,
        {exrPart(1, 1, {{"R", Imf::FLOAT, {1}}, {"G", Imf::FLOAT, {1}}, {"B", Imf::FLOAT, {1}}})});
    // Without a name the message lists the names that were tried, in place of a single missing
    // one.
    EXPECT_EQ(errorOf([&] { readDepth(colorOnly); }),
              colorOnly +
                  ": no depth channel (Z, a layer <name>.Depth.Z, Depth.Z, depth.Z or depth.z); "
                  "channels present: B, G, R");
    // The separate type lets a caller tell a file without depth from other read errors without
    // parsing the text.
    EXPECT_THROW(readDepth(colorOnly), cli::image::MissingDepthChannel);
}

TEST_F(ExrDepth, DepthComesFromTheFirstPartThatHasIt) {
    const std::string parts = folder.file("parts.exr");
    // The first part has color only, so the depth search has to continue into the second.
    writeExr(
        parts,
        {exrPart(1, 1, {{"R", Imf::FLOAT, {1}}, {"G", Imf::FLOAT, {1}}, {"B", Imf::FLOAT, {1}}}),
         exrPart(1, 1, {{"Z", Imf::FLOAT, {12.0f}}})});
    EXPECT_EQ(readDepth(parts).depth, (std::vector<float>{12.0f}));
}

TEST_F(ExrDepth, ValuesOutsideTheDataWindowHaveNoSurface) {
    ExrPart part;
    // Both corners are included, so the display is 3 x 2, starting at x = -1. The data covers x =
    // 0..2 in row 0 only.
    part.display = Imath::Box2i(Imath::V2i(-1, 0), Imath::V2i(1, 1));
    part.data = Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(2, 0));
    part.channels = {{"Z", Imf::FLOAT, {5.0f, 6.0f, 7.0f}}};
    const std::string window = folder.file("window.exr");
    writeExr(window, {part});
    const float inf = std::numeric_limits<float>::infinity();
    const DepthImage depth = readDepth(window);
    ASSERT_EQ(depth.width, 3);
    ASSERT_EQ(depth.height, 2);
    // In the first row x = -1 has no data, and 5 and 6 fill x = 0 and 1; the 7 at x = 2 is outside
    // the display and is dropped. The second row has no data at all. Infinity marks the gaps, as 0
    // would read as a surface at the camera.
    EXPECT_EQ(depth.depth, (std::vector<float>{inf, 5.0f, 6.0f, inf, inf, inf}));
}

TEST_F(ExrDepth, NanAndInfinityAreKeptAsStored) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::string odd = folder.file("odd.exr");
    writeExr(odd, {exrPart(3, 1, {{"Z", Imf::FLOAT, {nan, inf, -1.0f}}})});
    const DepthImage depth = readDepth(odd);
    // NaN never compares equal, so the values are checked one by one instead of as a vector.
    // Reading passes odd values on, and judging them is left to the code that uses the depth.
    EXPECT_TRUE(std::isnan(depth.depth[0]));
    EXPECT_EQ(depth.depth[1], inf);
    EXPECT_EQ(depth.depth[2], -1.0f);
}

TEST_F(ExrDepth, ColorAndDepthReadTogetherEqualEachReadAlone) {
    const std::string parts = folder.file("parts.exr");
    writeExr(
        parts,
        {exrPart(1, 1, {{"R", Imf::FLOAT, {1}}, {"G", Imf::FLOAT, {0.5f}}, {"B", Imf::FLOAT, {0}}}),
         exrPart(1, 1, {{"Z", Imf::FLOAT, {12.0f}}})});
    // The cases cover the default channel, a named one, a channel that also serves as color, and
    // color and depth in different parts.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {layered, ""},
        {layered, "ViewLayer.Mist.Z"},
        {layered, "ViewLayer.Combined.G"},
        {parts, ""}};
    for (const auto &[path, channel] : cases) {
        SCOPED_TRACE(path + " " + channel);
        const auto both = readColorAndDepth(path, channel);
        const auto color = cli::image::readColor(path);
        const auto depth = readDepth(path, channel);
        EXPECT_EQ(both.color.width, color.width);
        EXPECT_EQ(both.color.height, color.height);
        EXPECT_EQ(both.color.pixels, color.pixels);
        EXPECT_EQ(both.depth.width, depth.width);
        EXPECT_EQ(both.depth.height, depth.height);
        EXPECT_EQ(both.depth.depth, depth.depth);
    }
    EXPECT_EQ(readColorAndDepth(layered, "ViewLayer.Combined.G").depth.depth,
              (std::vector<float>{1, 1}));
    // A missing depth channel and, below, missing color must give the same message as the single
    // reads, so the user sees the same text either way.
    EXPECT_EQ(errorOf([&] { readColorAndDepth(layered, "Q"); }),
              errorOf([&] { readDepth(layered, "Q"); }));
    EXPECT_EQ(errorOf([&] { readColorAndDepth(plain); }),
              errorOf([&] { cli::image::readColor(plain); }));
}

TEST_F(ExrDepth, TiledFileIsReadLikeAScanlineFile) {
    std::vector<float> red, depth;
    for (int i = 0; i < 7 * 5; ++i) {
        // The odd width of 7 makes the alternation a checkerboard, so rows as well as columns
        // differ. Both 0 and 1 are exact in half.
        red.push_back(i % 2 ? 1.0f : 0.0f);
        // Each depth is its own index in row order, so a tile placed or cropped wrongly shows up
        // as a wrong number.
        depth.push_back(float(i));
    }
    ExrPart part = exrPart(7, 5,
                           {{"R", Imf::HALF, red},
                            {"G", Imf::HALF, red},
                            {"B", Imf::HALF, red},
                            {"Z", Imf::FLOAT, depth}});
    part.tiled = true;
    const std::string tiled = folder.file("tiled.exr");
    writeExr(tiled, {part});
    EXPECT_EQ(readDepth(tiled).depth, depth);
    const auto color = cli::image::readColor(tiled);
    ASSERT_EQ(color.width, 7);
    ASSERT_EQ(color.height, 5);
    for (size_t i = 0; i < red.size(); ++i)
        EXPECT_EQ(color.pixels[i * 4], red[i] ? 255 : 0);
}

TEST_F(ExrDepth, UsualNamesAreFoundInOrderAndTheChannelIsNamed) {
    struct Case {
        std::vector<std::string> channels; // each holds its position + 1
        std::string found;
    };
    // Together the cases fix the order of preference: Z, then a layer's Depth.Z, then Depth.Z,
    // depth.Z and depth.z. In most of them the preferred name is not listed first, so the position
    // in the list cannot explain the choice.
    const Case cases[] = {
        {{"Z", "depth.Z", "Depth.Z"}, "Z"},
        {{"depth.Z", "Depth.Z"}, "Depth.Z"},
        {{"depth.z", "RenderLayer.Depth.Z"}, "RenderLayer.Depth.Z"},
        {{"depth.z", "depth.Z"}, "depth.Z"},
        {{"R", "depth.z"}, "depth.z"},
    };
    for (const Case &c : cases) {
        std::vector<ExrChannel> channels;
        for (size_t i = 0; i < c.channels.size(); ++i)
            channels.push_back({c.channels[i], Imf::FLOAT, {float(i + 1)}});
        // The same path is overwritten in each round, so the reader must not hold on to an earlier
        // file's content.
        const std::string path = folder.file("names.exr");
        writeExr(path, {exrPart(1, 1, channels)});
        const DepthImage depth = readDepth(path);
        EXPECT_EQ(depth.channel, c.found);
        // For {"depth.Z", "Depth.Z"} the found name is at index 1, so the depth must be 2. This
        // ties the reported name to the data that was actually read.
        const size_t at =
            size_t(std::find(c.channels.begin(), c.channels.end(), c.found) - c.channels.begin());
        EXPECT_EQ(depth.depth, (std::vector<float>{float(at + 1)})) << c.found;
        EXPECT_FALSE(depth.integerSamples);
    }
}

// Depth files of the usual kind, ZIP or ZIPS compressed scanlines, are read
// from their bytes apart from OpenEXR: the values are those written, in every
// block (a last one short of lines, one stored as it is because noise does
// not shrink) and beside other channels; any other kind is left to OpenEXR,
// and so is a damaged block, whose error OpenEXR reports.
TEST(ExrZipLines, GivesTheWrittenValuesAndLeavesOtherFilesToOpenExr) {
    cli::setWorkHelpers(3);
    TempFolder folder;
    // A ZIP block holds 16 lines, so 53 lines make three full blocks and a last one of five.
    const int width = 37, height = 53;
    std::vector<float> smooth, noise, color;
    uint32_t state = 11;
    for (int i = 0; i < width * height; ++i) {
        // A fixed seed and unsigned wraparound give the same noise on each run.
        state = state * 1664525u + 1013904223u;
        smooth.push_back(1.0f + float(i % width) * 0.25f + float(i / width));
        float random;
        // Copies the bits, so the float can have any exponent and sign; a cast would convert the
        // number and give far more regular bytes.
        std::memcpy(&random, &state, sizeof random);
        // NaN would make the comparison by == fail even when read correctly, so values that are
        // not finite are replaced.
        noise.push_back(std::isfinite(random) ? random : 3.0f);
        color.push_back(float(i % 7) / 7.0f);
    }
    std::vector<float> halves;
    for (const float value : smooth)
        halves.push_back(float(half(value)));
    struct Case {
        const char *name;
        ExrPart part;
        // Points to one of the vectors above, which must outlive the cases and not change once
        // these are built.
        const std::vector<float> *expected;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"float depth alone", exrPart(width, height, {{"Z", Imf::FLOAT, smooth}}), &smooth});
    // OpenEXR stores a line channel by channel in name order, so the reader must skip A and B: 37
    // * 2 + 37 * 4 = 222 bytes before Z begins. ZZ follows it and also checks that the name is
    // compared whole.
    cases.push_back({"half depth between color channels",
                     exrPart(width, height,
                             {{"A", Imf::HALF, color},
                              {"B", Imf::FLOAT, color},
                              {"Z", Imf::HALF, smooth},
                              {"ZZ", Imf::UINT, std::vector<float>(smooth.size(), 3.0f)}}),
                     &halves});
    cases.push_back(
        {"noise, stored as it is", exrPart(width, height, {{"Z", Imf::FLOAT, noise}}), &noise});
    Case oneLine{"one line a block", exrPart(width, height, {{"Z", Imf::FLOAT, smooth}}), &smooth};
    // ZIPS compresses each line by itself, so there are 53 blocks instead of four.
    oneLine.part.compression = Imf::ZIPS_COMPRESSION;
    cases.push_back(oneLine);
    Case shifted{"a window away from the origin",
                 exrPart(width, height, {{"Z", Imf::FLOAT, smooth}}), &smooth};
    // The window runs from x = -5 to 31 and y = 7 to 59, again 37 x 53. Blocks carry their line's
    // y coordinate, so the reader must subtract the window's top, 7, to find the output row.
    shifted.part.display = shifted.part.data =
        Imath::Box2i(Imath::V2i(-5, 7), Imath::V2i(width - 6, height + 6));
    cases.push_back(shifted);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("depth.exr");
        writeExr(path, {c.part});
        const std::vector<uint8_t> bytes = readBytes(path);
        Imf::MultiPartInputFile file(path.c_str());
        // Filled with -1, so that a line the reader skips shows up as a mismatch; the smooth
        // depths are all at least 1.
        std::vector<float> direct(size_t(width) * height, -1.0f);
        // The true result shows that the direct path took this file. Comparing readDepth alone
        // could not tell, as OpenEXR would give the same values.
        ASSERT_TRUE(cli::image::detail::readZipLinesChannel(bytes.data(), bytes.size(),
                                                            file.header(0), "Z", direct.data()));
        EXPECT_TRUE(direct == *c.expected);
        EXPECT_TRUE(readDepth(path).depth == *c.expected);
    }

    // Other kinds of file: OpenEXR's own.
    ExrPart tiled = exrPart(width, height, {{"Z", Imf::FLOAT, smooth}});
    tiled.tiled = true;
    ExrPart piz = exrPart(width, height, {{"Z", Imf::FLOAT, smooth}});
    piz.compression = Imf::PIZ_COMPRESSION;
    ExrPart plain = exrPart(width, height, {{"Z", Imf::FLOAT, smooth}});
    // The values are the same smooth depths in each file, so a refusal comes from the tiling, the
    // compression or the second part and not from the data.
    for (const auto &[name, parts] : {std::pair{"tiled", std::vector<ExrPart>{tiled}},
                                      std::pair{"PIZ", std::vector<ExrPart>{piz}},
                                      std::pair{"two parts", std::vector<ExrPart>{plain, plain}}}) {
        SCOPED_TRACE(name);
        const std::string path = folder.file("other.exr");
        writeExr(path, parts);
        const std::vector<uint8_t> bytes = readBytes(path);
        Imf::MultiPartInputFile file(path.c_str());
        std::vector<float> direct(size_t(width) * height);
        // A refusal is a plain false and not an error, which lets readDepth go on with OpenEXR and
        // still return the right depths.
        EXPECT_FALSE(cli::image::detail::readZipLinesChannel(bytes.data(), bytes.size(),
                                                             file.header(0), "Z", direct.data()));
        EXPECT_TRUE(readDepth(path).depth == smooth);
    }

    // A damaged block: refused here, and by OpenEXR with its error.
    const std::string path = folder.file("damaged.exr");
    writeExr(path, {plain});
    std::vector<uint8_t> bytes = readBytes(path);
    // The pixel data ends the file, so a byte 40 before the end lies in the compressed data of the
    // last block. The header stays readable, which the constructor below needs. XOR with a nonzero
    // value is certain to change the byte.
    bytes[bytes.size() - 40] ^= 0x55;
    writeBytes(path, bytes);
    Imf::MultiPartInputFile file(path.c_str());
    std::vector<float> direct(size_t(width) * height);
    EXPECT_FALSE(cli::image::detail::readZipLinesChannel(bytes.data(), bytes.size(), file.header(0),
                                                         "Z", direct.data()));
    // Only the fact that an error is reported is checked, since its wording comes from OpenEXR.
    EXPECT_NE(errorOf([&] { readDepth(path); }), "(no error)");
    cli::setWorkHelpers(-1);
}

TEST_F(ExrDepth, PngDepthIsReadAsFractionsOfItsRange) {
    const std::string png = folder.file("depth.png");
    PngLayout layout;
    layout.width = 2;
    layout.height = 1;
    layout.colorType = PNG_COLOR_TYPE_GRAY;
    layout.bitDepth = 16;
    // PNG stores 16-bit samples with the high byte first, so the row holds 0x1234 = 4660 and
    // 65535.
    layout.rows = {{0x12, 0x34, 0xff, 0xff}};
    writePng(png, layout);
    const DepthImage depth = readDepth(png);
    EXPECT_TRUE(depth.integerSamples);
    EXPECT_EQ(depth.channel, "");
    // The division is done in double and then rounded to float: 4660 / 65535 is about 0.0711, and
    // the full value gives exactly 1.
    EXPECT_EQ(depth.depth, (std::vector<float>{float(0x1234 / 65535.0), 1.0f}));
    // One file for both needs a depth channel by name.
    EXPECT_THROW(readColorAndDepth(png), cli::image::MissingDepthChannel);
}

} // namespace
} // namespace image_test
