// A PNG or OpenEXR file counts as whole only when all of it is there: every
// file cut short, or with its end lost to zeros, is found out without a decode.
#include "cli/image/image_io.h"
#include "cli/image/whole_image.h"
#include "image_test_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using cli::image::checkWholeImage;
using cli::image::checkWholeImageFile;
using cli::image::ImageExtent;
using cli::image::RgbaImage;
using namespace image_test;

// Fills the image from a fixed formula, so each run encodes the same bytes. With i = 7 the value
// is (511 + 1) % 251 = 10, and the modulo keeps each one within a byte.
RgbaImage patterned(int width, int height) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height * 4; ++i)
        image.pixels.push_back(static_cast<uint8_t>((i * 73 + i / 7) % 251));
    return image;
}

// The count has to match the samples of the part it fills: 63 for 9 x 7, 740 for 20 x 37, 30 for
// the 6 x 5 data window.
std::vector<float> ramp(int count) {
    std::vector<float> values;
    for (int i = 0; i < count; ++i)
        values.push_back(0.01f * float(i));
    return values;
}

// An extent of 0 x 0 means no expected size is given, and the size comparison is skipped. The name
// is more than a label: the test of zeroed ends searches it to choose which checks apply, so
// renaming a sample can change them.
struct Sample {
    std::string name;
    std::vector<uint8_t> bytes;
    ImageExtent extent;
};

// The OpenEXR files made here go through the folder and are read back at once, so the samples own
// their bytes and do not depend on the files later.
std::vector<Sample> samples(const TempFolder &folder) {
    std::vector<Sample> all;
    const RgbaImage image = patterned(67, 41);
    all.push_back({"the tool's PNG",
                   cli::image::encodeImage(image, cli::image::ImageFormat::Png, "p"),
                   {67, 41}});
    all.push_back({"the tool's OpenEXR",
                   cli::image::encodeImage(image, cli::image::ImageFormat::OpenExr, "e"),
                   {67, 41}});
    ExrPart tiled = exrPart(9, 7, {{"Z", Imf::FLOAT, ramp(63)}});
    tiled.tiled = true;
    writeExr(folder.file("tiled.exr"), {tiled});
    all.push_back({"a tiled OpenEXR", readBytes(folder.file("tiled.exr")), {9, 7}});
    writeExr(folder.file("parts.exr"), {exrPart(20, 37, {{"R", Imf::HALF, ramp(740)}}),
                                        exrPart(20, 37, {{"Z", Imf::FLOAT, ramp(740)}})});
    all.push_back({"a multi-part OpenEXR", readBytes(folder.file("parts.exr")), {20, 37}});
    ExrPart windowed = exrPart(30, 20, {{"Z", Imf::FLOAT, ramp(6 * 5)}});
    // Both corners belong to the window: columns 4 to 9 and rows 3 to 7 give 6 x 5 = 30 samples.
    // The expected extent stays 30 x 20, the size of the picture and not of the stored data.
    windowed.data = Imath::Box2i({4, 3}, {9, 7});
    writeExr(folder.file("windowed.exr"), {windowed});
    all.push_back(
        {"an OpenEXR with a small data window", readBytes(folder.file("windowed.exr")), {30, 20}});
    for (const char *sample : {"color.png", "depth.exr"})
        all.push_back({std::string("the sample still's ") + sample,
                       readBytes(sampleStill() + "/" + sample),
                       {0, 0}});
    return all;
}

TEST(WholeImage, WholeFilesAreWholeAndGiveTheirSize) {
    TempFolder folder;
    for (const Sample &sample : samples(folder)) {
        SCOPED_TRACE(sample.name);
        const cli::image::WholeCheck check =
            checkWholeImage(sample.bytes.data(), sample.bytes.size());
        EXPECT_TRUE(check.whole) << check.why;
        if (sample.extent.width != 0)
            EXPECT_EQ(check.extent, sample.extent);
        // The same from the file.
        writeBytes(folder.file("copy"), sample.bytes);
        const cli::image::WholeCheck fromFile = checkWholeImageFile(folder.file("copy"));
        EXPECT_TRUE(fromFile.whole) << fromFile.why;
        EXPECT_EQ(fromFile.extent, check.extent);
    }
}

TEST(WholeImage, EveryFileCutShortOrEndingInZerosIsNotWhole) {
    TempFolder folder;
    for (const Sample &sample : samples(folder)) {
        const size_t size = sample.bytes.size();
        // The fixed cuts fall around the 8-byte PNG signature and the end of the IHDR chunk, at 8
        // + 25 = 33. The last three fall around the 12-byte IEND chunk: just inside the chunk
        // before it, exactly at its start, and one byte short of the end. Sizes are unsigned, so a
        // sample has to be longer than 13 bytes.
        std::vector<size_t> cuts{0,        1,        7,         8,         20,      33,
                                 size / 4, size / 2, size - 13, size - 12, size - 1};
        for (size_t cut : cuts) {
            SCOPED_TRACE(sample.name + " cut to " + std::to_string(cut) + " of " +
                         std::to_string(size));
            const cli::image::WholeCheck check = checkWholeImage(sample.bytes.data(), cut);
            EXPECT_FALSE(check.whole);
            EXPECT_FALSE(check.why.empty());
            // A crash can also leave the file's length with zeros where its end was.
            std::vector<uint8_t> zeroed = sample.bytes;
            std::fill(zeroed.begin() + long(cut), zeroed.end(), 0);
            // An OpenEXR's zeros are found where they reach a chunk's header.
            const bool png = sample.name.find("PNG") != std::string::npos ||
                             sample.name.find(".png") != std::string::npos;
            // A PNG must fail for each cut. For the OpenEXR samples the check is made only where
            // the zeros begin within the first 33 bytes, or in depth.exr at up to half its size;
            // later zeros may lie in pixel data alone.
            if (png || cut <= 33 ||
                (sample.name.find("depth.exr") != std::string::npos && cut <= size / 2))
                EXPECT_FALSE(checkWholeImage(zeroed.data(), zeroed.size()).whole);
        }
        std::vector<uint8_t> cut(sample.bytes.begin(), sample.bytes.begin() + long(size / 2));
        writeBytes(folder.file("cut"), cut);
        EXPECT_FALSE(checkWholeImageFile(folder.file("cut")).whole) << sample.name;
    }
    writeBytes(folder.file("empty"), {});
    EXPECT_EQ(checkWholeImageFile(folder.file("empty")).why, "it is empty");
    // Nothing writes a file of this name, so a file that cannot be opened has to count as not
    // whole too.
    EXPECT_FALSE(checkWholeImageFile(folder.file("none")).whole);
    writeBytes(folder.file("text"), {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    EXPECT_EQ(checkWholeImageFile(folder.file("text")).why,
              "it is neither a PNG nor an OpenEXR file");
}

TEST(WholeImage, ThePngReasonsNameWhatIsMissing) {
    const std::vector<uint8_t> png =
        cli::image::encodeImage(patterned(16, 16), cli::image::ImageFormat::Png, "p");
    EXPECT_EQ(checkWholeImage(png.data(), png.size() - 12).why, "it ends before its IEND chunk");
    // Twenty bytes are the 12 of IEND and 8 more: the 4-byte checksum of the IDAT chunk and the
    // last 4 bytes of its data. The length stored in that chunk then points beyond the end.
    EXPECT_EQ(checkWholeImage(png.data(), png.size() - 20).why,
              "its IDAT chunk runs past the end of the file");
}

} // namespace
