// Formats beyond PNG and OpenEXR, through OpenImageIO (and libwebp): each read
// as the fast paths read the same pixels, and each written and read back.
#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>
#include <png.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "cli/image/image_io.h"
#include "cli/image/srgb.h"
#include "image_test_files.h"

using cli::image::DepthImage;
using cli::image::ImageFormat;
using cli::image::RgbaImage;

namespace image_test {
namespace {

// A file written by OpenImageIO from samples given as floats (integers in their
// own range, e.g. 0-65535 for UINT16).
void writeOiio(const std::string &path, int width, int height,
               const std::vector<std::string> &channels, OIIO::TypeDesc type,
               const std::vector<float> &values, int alphaChannel = -1) {
    // The samples are interleaved in the order of `channels`; an alphaChannel of -1 means that
    // none is alpha.
    OIIO::ImageSpec header(width, height, int(channels.size()), type);
    header.channelnames = channels;
    header.alpha_channel = alphaChannel;
    // Declares the color as not multiplied by alpha, so that the color of a pixel with alpha 0 can
    // be kept.
    header.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
    // ASSERT_TRUE leaves only this helper, not the calling test, and needs the helper to return
    // void.
    ASSERT_TRUE(out) << OIIO::geterror();
    ASSERT_TRUE(out->open(path, header)) << out->geterror();
    bool written = false;
    // Integers are converted to their own type first, because OpenImageIO takes float samples as 0
    // to 1 and would scale them: 128.0 would be clamped to full white.
    if (type == OIIO::TypeDesc::UINT8) {
        const std::vector<uint8_t> bytes(values.begin(), values.end());
        written = out->write_image(type, bytes.data());
    } else if (type == OIIO::TypeDesc::UINT16) {
        const std::vector<uint16_t> shorts(values.begin(), values.end());
        written = out->write_image(type, shorts.data());
    } else {
        written = out->write_image(OIIO::TypeDesc::FLOAT, values.data());
    }
    // Closing can still fail while the file is being completed, so it counts as part of the write.
    ASSERT_TRUE(written && out->close()) << out->geterror();
}

// Every byte value in each channel, alpha 0 among them (its color kept).
RgbaImage patterned(int width, int height) {
    // Byte 7 is (259 + 1) % 256 = 4, for example. The alpha of the first pixel is then overwritten
    // with 0, so the image needs at least one pixel.
    RgbaImage image{width, height, {}};
    for (int i = 0; i < width * height * 4; ++i)
        image.pixels.push_back(uint8_t((i * 37 + i / 7) % 256));
    image.pixels[3] = 0;
    return image;
}

// Values are not scaled: 255 becomes 255.0, the range writeOiio expects for UINT8.
std::vector<float> floatsOf(const std::vector<uint8_t> &bytes) {
    return std::vector<float>(bytes.begin(), bytes.end());
}

// Encodes in memory first, with `path` passed to the encoder as well, then writes the bytes
// unchanged.
void writeBytesOf(const std::string &path, const RgbaImage &image, ImageFormat format,
                  const cli::image::EncodeOptions &options = {}) {
    writeBytes(path, cli::image::encodeImage(image, format, path, options));
}

TEST(OtherFormats, EightBitFilesGiveThePngPathsBytes) {
    TempFolder folder;
    const RgbaImage image = patterned(16, 9);
    writeBytesOf(folder.file("same.png"), image, ImageFormat::Png);
    const RgbaImage fromPng = cli::image::readColor(folder.file("same.png"));
    // The PNG must hold the exact pixels before it can serve as the reference for the other
    // formats.
    ASSERT_EQ(fromPng.pixels, image.pixels);
    // The last name carries two extensions, of which only the final one fits its content.
    for (const char *name : {"rgba.tif", "rgba.tga", "rgba.dpx", "rgba.png.tiff"}) {
        SCOPED_TRACE(name);
        writeOiio(folder.file(name), 16, 9, {"R", "G", "B", "A"}, OIIO::TypeDesc::UINT8,
                  floatsOf(image.pixels), 3);
        const RgbaImage read = cli::image::readColor(folder.file(name));
        EXPECT_EQ(read.width, 16);
        EXPECT_EQ(read.height, 9);
        EXPECT_EQ(read.pixels, fromPng.pixels);
    }
}

TEST(OtherFormats, SixteenBitAndGreyFilesAreReducedAsPngsAre) {
    TempFolder folder;
    // 16-bit grey with alpha, the same samples in a PNG and a TIFF.
    const std::vector<uint16_t> samples = {0, 65535, 128, 32768, 257, 1, 65534, 40000};
    PngLayout layout;
    layout.width = 4;
    layout.height = 1;
    layout.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    layout.bitDepth = 16;
    layout.rows.emplace_back();
    for (const uint16_t sample : samples) {
        // PNG stores 16-bit samples high byte first: 32768 is 0x8000, stored as 80 00.
        layout.rows[0].push_back(uint8_t(sample >> 8));
        layout.rows[0].push_back(uint8_t(sample & 0xff));
    }
    writePng(folder.file("grey16.png"), layout);
    // The same eight samples make four pixels of grey and alpha, with alpha at index 1.
    writeOiio(folder.file("grey16.tif"), 4, 1, {"Y", "A"}, OIIO::TypeDesc::UINT16,
              std::vector<float>(samples.begin(), samples.end()), 1);
    const RgbaImage png = cli::image::readColor(folder.file("grey16.png"));
    EXPECT_EQ(cli::image::readColor(folder.file("grey16.tif")).pixels, png.pixels);
    // Only the first two pixels are spelled out. In 8 bits, 128 / 257 = 0.498 is nearest to 0 and
    // 32768 / 257 = 127.502 to 128; the grey value fills all three color channels.
    EXPECT_EQ(std::vector<uint8_t>(png.pixels.begin(), png.pixels.begin() + 8),
              (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 128})); // 128 is 0; 32768 is 128
}

TEST(OtherFormats, FloatFilesAreLinearLightAsOpenExrIs) {
    TempFolder folder;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Four RGBA pixels, with values above 1, below 0 and not a number among them, so that both
    // readers must treat these alike.
    const std::vector<float> rgba = {0.0f,  0.18f,   1.0f, 0.5f, 2.0f,   -1.0f, nan,   1.0f,
                                     1e-4f, 0.0031f, 0.5f, 0.0f, 0.214f, 0.73f, 0.99f, 0.25f};
    std::vector<ExrChannel> channels;
    // Splits the interleaved samples into the one list per channel that writeExr needs: green of
    // pixel 2 is rgba[2 * 4 + 1], or 0.0031.
    for (int c = 0; c < 4; ++c) {
        channels.push_back({std::string(1, "RGBA"[c]), Imf::FLOAT, {}});
        for (int pixel = 0; pixel < 4; ++pixel)
            channels.back().values.push_back(rgba[size_t(pixel * 4 + c)]);
    }
    writeExr(folder.file("float.exr"), {exrPart(2, 2, channels)});
    writeOiio(folder.file("float.tif"), 2, 2, {"R", "G", "B", "A"}, OIIO::TypeDesc::FLOAT, rgba, 3);
    const RgbaImage exr = cli::image::readColor(folder.file("float.exr"));
    EXPECT_EQ(cli::image::readColor(folder.file("float.tif")).pixels, exr.pixels);
    // Green of the first pixel, whose alpha is 0.5: the expected byte comes from 0.18 itself,
    // neither multiplied nor divided by alpha.
    EXPECT_EQ(exr.pixels[1], cli::image::detail::linearToSrgb8(0.18f));
    // The same floats for a color space conversion.
    EXPECT_EQ(cli::image::readColorFloat(folder.file("float.tif")).rgba.size(), rgba.size());
    // The float reader has to return the stored sample exactly, with no curve applied.
    EXPECT_EQ(cli::image::readColorFloat(folder.file("float.tif")).rgba[1], 0.18f);
}

// Pseudo-random bytes, alpha 0 among them.
RgbaImage noise(int width, int height) {
    RgbaImage image{width, height, {}};
    // A fixed start gives the same bytes on every run; the unsigned arithmetic wraps at 2^32 by
    // design.
    uint32_t state = 12345;
    for (int i = 0; i < width * height * 4; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        image.pixels.push_back(uint8_t(state >> 24));
    }
    image.pixels[3] = 0;
    return image;
}

// Opaque grey-ish ramps: what lossy formats and shared exponents keep well.
RgbaImage smooth(int width, int height) {
    // The ramps must stay below 256 or they would wrap into hard edges. For 23 x 11 the last pixel
    // holds 60 + 88 = 148, 70 + 88 + 10 = 168 and 80 + 66 + 20 = 166.
    RgbaImage image{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int value : {60 + 4 * x, 70 + 4 * x + y, 80 + 3 * x + 2 * y, 255})
                image.pixels.push_back(uint8_t(value));
    return image;
}

TEST(OtherFormats, WrittenFilesHoldTheBytesAsTheirFormatCan) {
    TempFolder folder;
    struct Case {
        const char *name;
        ImageFormat format;
        RgbaImage image;
        int tolerance; // largest difference of a byte read back
        bool alpha;    // the file holds alpha
    };
    // Formats expected to be exact get noise, where any changed byte shows. Hdr and Jpeg get the
    // opaque ramps and a tolerance, as neither stores alpha and the 255 has to come back from the
    // reader.
    const Case cases[] = {
        {"out.tif", ImageFormat::Tiff, noise(23, 11), 0, true},
        {"out.dpx", ImageFormat::Dpx, noise(23, 11), 0, true},
        {"out.tga", ImageFormat::Targa, noise(23, 11), 0, true},
        {"out.webp", ImageFormat::WebP, noise(23, 11), 0, true},
        {"out.hdr", ImageFormat::Hdr, smooth(23, 11), 1, false},
        {"out.jpg", ImageFormat::Jpeg, smooth(23, 11), 4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytesOf(folder.file(c.name), c.image, c.format);
        const RgbaImage read = cli::image::readColor(folder.file(c.name));
        // Equal sizes are required before the loop indexes both images together.
        ASSERT_EQ(read.pixels.size(), c.image.pixels.size());
        // Keeping the largest difference gives one result per format instead of a failure for each
        // byte.
        int worst = 0;
        for (size_t i = 0; i < read.pixels.size(); ++i)
            worst = std::max(worst, std::abs(int(read.pixels[i]) - int(c.image.pixels[i])));
        EXPECT_LE(worst, c.tolerance);
        // The file holds alpha if its format can.
        std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::create(folder.file(c.name));
        // The header is read through OpenImageIO directly, because the pixels from readColor have
        // four channels whether or not the file stores alpha.
        OIIO::ImageSpec header;
        ASSERT_TRUE(input && input->open(folder.file(c.name), header));
        EXPECT_EQ(header.nchannels >= 4, c.alpha);
    }
}

TEST(OtherFormats, TheSameImageGivesTheSameFileEveryTime) {
    const RgbaImage image = patterned(8, 8);
    const ImageFormat formats[] = {ImageFormat::Tiff,  ImageFormat::Jpeg, ImageFormat::Dpx,
                                   ImageFormat::Targa, ImageFormat::Hdr,  ImageFormat::WebP};
    // Kept in the order of `formats`, so that one index finds both the format and its first
    // encoding.
    std::vector<std::vector<uint8_t>> first;
    for (ImageFormat format : formats)
        first.push_back(cli::image::encodeImage(image, format, "one/f.0001"));
    // The wait exceeds one second so that a time stored in whole seconds would differ between the
    // two encodings. The folder in the name changes too, from one to two, and must not affect the
    // bytes either.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // no clock in the files
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(cli::image::encodeImage(image, formats[i], "two/f.0001"), first[i])
            << int(formats[i]);
}

TEST(OtherFormats, QualityOnlyChangesLossyFiles) {
    // Noise compresses badly, so a lower quality clearly shortens a lossy file.
    const RgbaImage image = noise(32, 32);
    const auto size = [&](ImageFormat format, int quality) {
        return cli::image::encodeImage(image, format, "q", {quality, nullptr}).size();
    };
    // Quality 0 does not stand for the lowest quality: a file made at 20 has to be smaller than
    // one made at 0.
    EXPECT_LT(size(ImageFormat::Jpeg, 20), size(ImageFormat::Jpeg, 0));
    EXPECT_LT(size(ImageFormat::WebP, 20), size(ImageFormat::WebP, 0));
    EXPECT_EQ(size(ImageFormat::Tiff, 20), size(ImageFormat::Tiff, 0));
}

TEST(OtherFormats, FloatOutputsTakeTheColorGivenForThem) {
    const RgbaImage image = patterned(3, 2);
    // Three by two pixels of four floats make 24. The constant 0.25 is unrelated to the patterned
    // bytes, so the values read back show which of the two images was encoded.
    cli::image::FloatImage linear{3, 2, std::vector<float>(24, 0.25f)};
    for (ImageFormat format : {ImageFormat::Hdr, ImageFormat::OpenExr}) {
        TempFolder folder;
        const std::string path = folder.file(format == ImageFormat::Hdr ? "o.hdr" : "o.exr");
        // The options hold a pointer to `linear`, which has to stay alive during the call.
        writeBytes(path, cli::image::encodeImage(image, format, path, {0, &linear}));
        const cli::image::FloatImage back = cli::image::readColorFloat(path);
        ASSERT_EQ(back.rgba.size(), 24u);
        // The color is expected multiplied by the byte image's alpha. Byte 7 of the pattern is 4,
        // so alpha is 4 / 255 = 0.0157 and the red of pixel 1 about 0.0039, far from the 0.25
        // passed in.
        const float alpha = float(image.pixels[7]) / 255.0f; // pixel 1
        EXPECT_NEAR(back.rgba[4], 0.25f * alpha, 0.01f);
        // A float image of 2 x 2 does not match the 3 x 2 byte image and has to be refused.
        cli::image::FloatImage wrongSize{2, 2, std::vector<float>(16, 0.25f)};
        EXPECT_THROW(cli::image::encodeImage(image, format, path, {0, &wrongSize}),
                     cli::image::ImageError);
    }
}

TEST(OtherFormats, DepthFromGreyAndNamedChannels) {
    TempFolder folder;
    // Float depth is expected back unscaled, even 1e10.
    writeOiio(folder.file("z.tif"), 3, 1, {"Y"}, OIIO::TypeDesc::FLOAT, {1.5f, 1e10f, 0.25f});
    // Integer depth is expected as a fraction of the type's maximum: 51 / 255 and 13107 / 65535
    // are both 0.2.
    writeOiio(folder.file("map.png"), 3, 1, {"Y"}, OIIO::TypeDesc::UINT8, {0, 255, 51});
    writeOiio(folder.file("map16.tif"), 3, 1, {"Y"}, OIIO::TypeDesc::UINT16, {0, 65535, 13107});
    // Three equal channels count as grey, and the depth is then reported as coming from R.
    writeOiio(folder.file("map.tga"), 3, 1, {"R", "G", "B"}, OIIO::TypeDesc::UINT8,
              {51, 51, 51, 0, 0, 0, 255, 255, 255});
    // Here the three channels differ and none has a depth name, which gives the errors checked
    // below.
    writeOiio(folder.file("rgb.tif"), 1, 1, {"R", "G", "B"}, OIIO::TypeDesc::FLOAT, {1, 2, 3});
    struct Case {
        const char *name;
        std::vector<float> depth;
        std::string channel;
        bool integers;
    };
    const Case cases[] = {
        {"z.tif", {1.5f, 1e10f, 0.25f}, "", false},
        {"map.png", {0.0f, 1.0f, 0.2f}, "", true},
        {"map16.tif", {0.0f, 1.0f, 0.2f}, "", true},
        {"map.tga", {0.2f, 0.0f, 1.0f}, "R", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DepthImage depth = cli::image::readDepth(folder.file(c.name));
        // Compared exactly, so the reader has to arrive at the very float that 0.2f denotes.
        EXPECT_EQ(depth.depth, c.depth);
        EXPECT_EQ(depth.channel, c.channel);
        EXPECT_EQ(depth.integerSamples, c.integers);
    }

    const std::string rgb = folder.file("rgb.tif");
    EXPECT_EQ(imageErrorOf([&] { cli::image::readDepth(rgb); }),
              rgb + ": no depth channel (Z, a layer <name>.Depth.Z, Depth.Z, depth.Z or depth.z, "
                    "or a grey image); channels present: R, G, B");
    // Asking for a channel by name gives a shorter message, without the list of names that are
    // tried by default.
    EXPECT_EQ(imageErrorOf([&] { cli::image::readDepth(rgb, "Q"); }),
              rgb + ": no channel \"Q\"; channels present: R, G, B");
    // A grey image as both color and depth would be its own depth: refused.
    EXPECT_THROW(cli::image::readColorAndDepth(folder.file("map.png")),
                 cli::image::MissingDepthChannel);
}

TEST(OtherFormats, UnreadableFilesAreNamed) {
    TempFolder folder;
    // A little-endian TIFF header that puts its directory at offset 8, where only one byte remains
    // of the two needed for the entry count.
    writeBytes(folder.file("broken.tif"), {'I', 'I', 42, 0, 8, 0, 0, 0, 1});
    const std::string broken =
        imageErrorOf([&] { cli::image::readColor(folder.file("broken.tif")); });
    // rfind with position 0 tests for a prefix; the text after the bracket is left open.
    EXPECT_EQ(broken.rfind(folder.file("broken.tif") + ": corrupt or unreadable tiff file (", 0),
              0u)
        << broken;
    // A header that claims far more pixels than its file holds.
    const std::string claims = folder.file("claims.tif");
    {
        // Uncompressed, the 4 x 4 grey image takes 16 bytes of pixels, so the size claimed later
        // cannot be explained by compression.
        OIIO::ImageSpec header(4, 4, 1, OIIO::TypeDesc::UINT8);
        header.attribute("compression", "none");
        std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(claims);
        const std::vector<uint8_t> pixels(16, 7);
        // The file has to be closed before readBytes loads it for patching.
        ASSERT_TRUE(out && out->open(claims, header) &&
                    out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) && out->close());
    }
    std::vector<uint8_t> tiff = readBytes(claims);
    ASSERT_EQ(tiff[0], 'I'); // little-endian
    // Reads a little-endian number by starting at its last byte: 80 3e gives 0x3e80. This is why
    // the byte order is asserted first.
    const auto at = [&](size_t offset, int bytes) {
        uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | tiff[offset + size_t(i)];
        return value;
    };
    const uint32_t directory = at(4, 4);
    int patched = 0;
    // A directory is a 2-byte count followed by 12-byte entries: tag at 0, type at 2, number of
    // values at 4 and the value at 8.
    for (uint32_t entry = 0; entry < at(directory, 2); ++entry) {
        const size_t field = directory + 2 + entry * 12;
        if (at(field, 2) != 256 && at(field, 2) != 257) // ImageWidth, ImageLength
            continue;
        // Type 3 is a 16-bit value, which fills only the first two of the four value bytes; a
        // 32-bit one also needs its upper two cleared.
        const bool isShort = at(field + 2, 2) == 3;
        tiff[field + 8] = 0x80; // 16000 = 0x3e80
        tiff[field + 9] = 0x3e;
        if (!isShort)
            tiff[field + 10] = tiff[field + 11] = 0;
        ++patched;
    }
    // Both width and height must have been changed, or the claim of 16000 x 16000 below would not
    // hold.
    ASSERT_EQ(patched, 2);
    writeBytes(claims, tiff);
    // Patching in place leaves the length alone, so tiff.size() is also the size of the file on
    // disk.
    EXPECT_EQ(imageErrorOf([&] { cli::image::readColor(claims); }),
              claims + ": corrupt file: its " + std::to_string(tiff.size()) +
                  " bytes cannot hold the 16000 x 16000 pixels its header claims");
    // The depth reader has to refuse the same false header.
    EXPECT_THROW(cli::image::readDepth(claims), cli::image::ImageError);

    // A file of no bytes gets a message of its own instead of the one for corrupt files.
    writeBytes(folder.file("empty.tif"), {});
    EXPECT_EQ(imageErrorOf([&] { cli::image::readColor(folder.file("empty.tif")); }),
              folder.file("empty.tif") + ": the file is empty");
}

} // namespace
} // namespace image_test
