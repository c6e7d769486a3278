// The tool on every kind of input and output: formats, depth conventions and
// color spaces, each read, filtered and written, and compared with the PNG and
// OpenEXR path where the pixels are the same.
#include "synthetic_frames.h"
#include "tool_runner.h"

#include "cli/image/depth_convention.h"
#include "cli/image/image_io.h"
#include "cli/image/srgb.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace cli_testing {
namespace {

// Distances whose inverses are exact: 1, 2, 4, 8, 1/2.
float powerOfTwoDepth(int x, int y) {
    // The exponent runs from -1 to 3. At x = 3, y = 4 it is 7 % 5 - 1 = 1, which gives a depth of
    // 2.
    return std::ldexp(1.0f, (x + y) % 5 - 1);
}

void writeGrey(const std::string &path, int width, int height, OIIO::TypeDesc type,
               const std::vector<float> &values) {
    OIIO::ImageSpec header(width, height, 1, type);
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, header)) << OIIO::geterror();
    // Integers in their own range: converted by type, never through another.
    std::vector<uint16_t> shorts;
    std::vector<uint8_t> bytes;
    // Points at the floats unless a branch below converts them. The converted buffers are declared
    // outside the branches because write_image reads them afterwards.
    const void *data = values.data();
    if (type == OIIO::TypeDesc::UINT16) {
        // Each float becomes an integer unscaled, so the caller must give values that fit: 0 to
        // 65535 here, 0 to 255 for bytes.
        shorts.assign(values.begin(), values.end());
        data = shorts.data();
    } else if (type == OIIO::TypeDesc::UINT8) {
        bytes.assign(values.begin(), values.end());
        data = bytes.data();
    } else {
        // The data are floats in this branch, so the type given to write_image must say so
        // whatever the caller named.
        type = OIIO::TypeDesc::FLOAT;
    }
    ASSERT_TRUE(out->write_image(type, data) && out->close()) << out->geterror();
}

// SetUp renders one frame from PNG color and OpenEXR distances and keeps the result's bytes in
// base_. The tests then change the input format, the depth convention or the color space, and
// compare with base_ where the pixels should be the same.
class InputsAndConventions : public ::testing::Test {
protected:
    void SetUp() override {
        frame_ = makeFrame(14, 9, powerOfTwoDepth);
        writeColorPng(file("color.png"), frame_);
        writeDepthExr(file("depth.exr"), frame_);
        const ToolResult base = render(file("color.png"), file("depth.exr"), file("base.png"));
        ASSERT_EQ(base.exitCode, 0) << base.err;
        // Whole files are compared later, so this relies on equal pixels being encoded to equal
        // bytes.
        base_ = readFileText(file("base.png"));
    }

    // The frame's color as `format`, from the library's own writer.
    void writeColor(const std::string &path, cli::image::ImageFormat format) {
        cli::image::RgbaImage image{frame_.width, frame_.height, frame_.rgba};
        writeFileText(path, std::string(reinterpret_cast<const char *>(
                                            cli::image::encodeImage(image, format, path).data()),
                                        cli::image::encodeImage(image, format, path).size()));
    }

    // The depth with each value turned by `value` before writing it as `channel`.
    void writeDepthAs(const std::string &path, const std::string &channel, float (*value)(float)) {
        // Works on a copy, because frame_ remains the reference for the other files of a test.
        SyntheticFrame turned = frame_;
        for (float &depth : turned.depth)
            depth = value(depth);
        writeDepthExr(path, turned, channel);
    }

    // Focused from 2 to 4 unless `more` gives the focus depths.
    ToolResult render(const std::string &color, const std::string &depth, const std::string &output,
                      const std::vector<std::string> &more = {}) {
        std::vector<std::string> arguments{"render", color,          depth, "-o",
                                           output,   "--focus-area", "1",   "-q"};
        // Adds a default only where the caller gave none, so an option is not passed twice. The
        // letter after the two dashes tells them apart: n for near gets 2, the other gets 4.
        for (const char *option : {"--near-depth", "--far-depth"})
            if (std::find(more.begin(), more.end(), option) == more.end())
                arguments.insert(arguments.end(),
                                 {option, option[2] == 'n' ? std::string("2") : "4"});
        arguments.insert(arguments.end(), more.begin(), more.end());
        return runTool(arguments);
    }

    std::string file(const std::string &name) const { return folder_.file(name); }
    std::string config() const { return samplesPath("ocio/config.ocio"); }

    TempFolder folder_;
    SyntheticFrame frame_;
    std::string base_;
};

TEST_F(InputsAndConventions, ColorInEveryLosslessFormatGivesThePngResult) {
    const std::pair<const char *, cli::image::ImageFormat> formats[] = {
        {"color.tif", cli::image::ImageFormat::Tiff},
        {"color.tga", cli::image::ImageFormat::Targa},
        {"color.dpx", cli::image::ImageFormat::Dpx},
        {"color.webp", cli::image::ImageFormat::WebP},
        {"color-png-named.tiff", cli::image::ImageFormat::Png}, // the bytes decide, not the name
    };
    for (const auto &[name, format] : formats) {
        SCOPED_TRACE(name);
        // All these formats keep 8-bit color exactly, so the output must equal base_ byte for
        // byte, not just closely.
        writeColor(file(name), format);
        const ToolResult run = render(file(name), file("depth.exr"), file("out.png"));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(readFileText(file("out.png")), base_);
    }
}

TEST_F(InputsAndConventions, EveryOutputFormatHoldsTheResult) {
    // The pixels of the PNG result, against which the other outputs are measured after being read
    // back.
    const std::vector<uint8_t> result = readRgbaPng(file("base.png"));
    struct Case {
        const char *name;
        int tolerance; // largest difference of a byte read back
    };
    // A tolerance of 0 asks for exact bytes. 255 admits any difference, so for JPEG and HDR the
    // loop checks that the file is written, can be read and has the right size. r.TIFF shows that
    // the ending's case does not matter.
    for (const Case c : {Case{"r.tif", 0}, Case{"r.TIFF", 0}, Case{"r.dpx", 0}, Case{"r.tga", 0},
                         Case{"r.webp", 0}, Case{"r.jpg", 255}, Case{"r.hdr", 255}}) {
        SCOPED_TRACE(c.name);
        const ToolResult run = render(file("color.png"), file("depth.exr"), file(c.name));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const cli::image::RgbaImage read = cli::image::readColor(file(c.name));
        // Must hold before the loop below, which indexes both by the same i.
        ASSERT_EQ(read.pixels.size(), result.size());
        int worst = 0;
        for (size_t i = 0; i < result.size(); ++i)
            worst = std::max(worst, std::abs(int(read.pixels[i]) - int(result[i])));
        EXPECT_LE(worst, c.tolerance);
    }
    // JPEG at a low quality is a smaller file.
    ASSERT_EQ(
        render(file("color.png"), file("depth.exr"), file("low.jpg"), {"--quality", "10"}).exitCode,
        0);
    // r.jpg is left from the loop above, written without --quality.
    EXPECT_LT(readFileText(file("low.jpg")).size(), readFileText(file("r.jpg")).size());
}

TEST_F(InputsAndConventions, DepthInEachConventionGivesTheDistanceResult) {
    // The depths are powers of two, so 1/d is exact and its inverse gives the same float again: 8
    // is stored as 0.125 and comes back as 8. That is why the result can be compared byte for
    // byte.
    writeDepthAs(file("inverse.exr"), "Z", [](float d) { return 1.0f / d; });
    writeDepthAs(file("nuke.exr"), "depth.Z", [](float d) { return 1.0f / d; });
    writeDepthAs(file("blender.exr"), "Depth.Z", [](float d) { return d; });
    writeDepthAs(file("lower.exr"), "depth.z", [](float d) { return d; });
    std::vector<float> distances = frame_.depth;
    writeGrey(file("depth.tif"), frame_.width, frame_.height, OIIO::TypeDesc::FLOAT, distances);

    // 16-bit and 8-bit maps, and the distances they stand for as the reference.
    cli::image::DepthConvention white{cli::image::DepthKind::Map, 0.5, 8.0, true};
    // Differs from the one above in its last field alone, which says whether white is the near
    // end.
    cli::image::DepthConvention black{cli::image::DepthKind::Map, 0.5, 8.0, false};
    std::vector<float> levels16, levels8;
    SyntheticFrame fromWhite = frame_, fromBlack = frame_;
    for (size_t i = 0; i < frame_.depth.size(); ++i) {
        // Spreads the 126 pixels over the range without a smooth ramp: i = 9 gives 71271 % 65536 =
        // 5735.
        levels16.push_back(float((i * 7919) % 65536));
        // The same for bytes: i = 9 gives 279 % 256 = 23.
        levels8.push_back(float((i * 31) % 256));
        // The reference distances come from the library's own distanceOf. The comparison thus
        // shows that reading, scaling and options agree with it, but it does not test the formula
        // itself.
        fromWhite.depth[i] = cli::image::distanceOf(float(levels16[i] / 65535.0), white);
        fromBlack.depth[i] = cli::image::distanceOf(float(levels8[i] / 255.0), black);
    }
    writeGrey(file("map16.png"), frame_.width, frame_.height, OIIO::TypeDesc::UINT16, levels16);
    writeGrey(file("map8.tga"), frame_.width, frame_.height, OIIO::TypeDesc::UINT8, levels8);
    writeDepthExr(file("white.exr"), fromWhite);
    writeDepthExr(file("black.exr"), fromBlack);
    // The same distances written plainly as OpenEXR give the pictures that the two maps must
    // reproduce.
    ASSERT_EQ(render(file("color.png"), file("white.exr"), file("white.png")).exitCode, 0);
    ASSERT_EQ(render(file("color.png"), file("black.exr"), file("black.png")).exitCode, 0);

    struct Case {
        const char *depth;
        std::vector<std::string> options;
        const char *sameAs;
        bool note; // the depth.Z note
    };
    // nuke.exr appears twice: without an option the channel's name decides and a note says so, and
    // with the option the result is the same but the note is gone. The map rows must repeat the
    // range and the near end used for their references.
    const Case cases[] = {
        {"inverse.exr", {"--depth-kind", "inverse"}, "base.png", false},
        {"nuke.exr", {}, "base.png", true},
        {"nuke.exr", {"--depth-kind", "inverse"}, "base.png", false},
        {"blender.exr", {}, "base.png", false},
        {"lower.exr", {}, "base.png", false},
        {"depth.tif", {}, "base.png", false},
        {"depth.exr", {"--depth-kind", "distance"}, "base.png", false},
        {"map16.png", {"--depth-kind", "map", "--depth-range", "0.5", "8"}, "white.png", false},
        {"map8.tga",
         {"--depth-kind", "map", "--depth-range", "0.5", "8", "--depth-near", "black"},
         "black.png",
         false},
    };
    for (const Case &c : cases) {
        // Shows the word after the first option, so a row with options needs at least two words.
        SCOPED_TRACE(std::string(c.depth) + " " + (c.options.empty() ? "" : c.options[1]));
        const ToolResult run = render(file("color.png"), file(c.depth), file("out.png"), c.options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(readFileText(file("out.png")), readFileText(file(c.sameAs)));
        // Compares found with expected, so the test also fails when the note appears in a row that
        // should not have it.
        EXPECT_EQ(run.err.find("lensmist: note: the depth channel depth.Z is read as 1/distance, "
                               "as Nuke writes it") != std::string::npos,
                  c.note)
            << run.err;
    }
    // depth.Z taken for distances when asked: another result.
    const ToolResult asDistance =
        render(file("color.png"), file("nuke.exr"), file("out.png"), {"--depth-kind", "distance"});
    ASSERT_EQ(asDistance.exitCode, 0) << asDistance.err;
    // The stored values run from 0.125 to 2 where the distances run from 0.5 to 8, so the focus of
    // 2 to 4 falls on other pixels.
    EXPECT_NE(readFileText(file("out.png")), base_);
}

TEST_F(InputsAndConventions, WarningsSpeakInTheDepthPassesConvention) {
    writeDepthAs(file("inverse.exr"), "Z", [](float d) { return 1.0f / d; });
    // The depths of 0.5 to 8 are stored as 2 to 0.125. A far focus of 16 is 0.0625 in that
    // convention, below the smallest value, so the warning has to turn the user's depth into the
    // pass's own terms.
    const ToolResult inverse = render(file("color.png"), file("inverse.exr"), file("out.png"),
                                      {"--depth-kind", "inverse", "--far-depth", "16"});
    ASSERT_EQ(inverse.exitCode, 0) << inverse.err;
    EXPECT_NE(inverse.err.find("the far focus depth lies outside the depth pass's range: at "
                               "depth 16 (1/distance 0.0625), the pass holds values of "
                               "1/distance from 0.125 to 2"),
              std::string::npos)
        << inverse.err;

    std::vector<float> levels(frame_.depth.size(), 51.0f); // 0.2: depth 7.6 of 1-9, white near
    // One pixel at 255 makes level 1 the highest of the map; the others are at 51 / 255 = 0.2.
    levels[0] = 255.0f;
    writeGrey(file("map.png"), frame_.width, frame_.height, OIIO::TypeDesc::UINT8, levels);
    // Level 1 is depth 1 and level 0 is depth 9, so depth 0.5 is level (9 - 0.5) / 8 = 1.0625,
    // above the highest level of 1.
    const ToolResult map =
        render(file("color.png"), file("map.png"), file("out.png"),
               {"--depth-kind", "map", "--depth-range", "1", "9", "--near-depth", "0.5"});
    ASSERT_EQ(map.exitCode, 0) << map.err;
    EXPECT_NE(map.err.find("the near focus depth lies outside the depth pass's range: at depth "
                           "0.5 (map level 1.0625), the pass holds map levels from 0.2 to 1 (1 "
                           "is depth 1, 0 is depth 9)"),
              std::string::npos)
        << map.err;

    // A float map of 0-255 levels: clamped, and said so.
    writeDepthAs(file("float-map.exr"), "Z", [](float d) { return d * 16.0f; });
    // Depths of 0.5 to 8 times 16 give the levels 8 to 128 named in the message.
    const ToolResult clamped = render(file("color.png"), file("float-map.exr"), file("out.png"),
                                      {"--depth-kind", "map", "--depth-range", "1", "9"});
    ASSERT_EQ(clamped.exitCode, 0) << clamped.err;
    EXPECT_NE(clamped.err.find("the depth map holds levels outside 0 to 1, which count as its "
                               "nearer or farther end: levels from 8 to 128"),
              std::string::npos)
        << clamped.err;

    SyntheticFrame negative = frame_;
    // Three bad pixels, the number the warning has to report.
    for (size_t i = 0; i < 3; ++i)
        negative.depth[i] = -0.5f;
    writeDepthExr(file("negative.exr"), negative);
    const ToolResult invalid = render(file("color.png"), file("negative.exr"), file("out.png"),
                                      {"--depth-kind", "inverse"});
    // Bad depth values lead to a warning and not to a failure: the exit code stays 0.
    ASSERT_EQ(invalid.exitCode, 0) << invalid.err;
    EXPECT_NE(invalid.err.find("the depth pass holds NaN (not a number) or negative values of "
                               "1/distance, which stay sharp (3 pixels)"),
              std::string::npos)
        << invalid.err;
}

TEST_F(InputsAndConventions, ColorSpacesComeFromTheConfig) {
    // The display's own space: the same bytes as without a config.
    ToolResult run = render(file("color.png"), file("depth.exr"), file("out.png"),
                            {"--ocio", config(), "--colorspace", "sRGB"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFileText(file("out.png")), base_);

    // A config in OCIO changes nothing without --colorspace, bit for bit.
    ASSERT_EQ(render(file("color.png"), file("depth.exr"), file("plain.exr")).exitCode, 0);
    {
        ScopedEnvironment ocio("OCIO", config());
        // OpenEXR rather than PNG, since its floats would show a change too small to move an 8-bit
        // value.
        run = render(file("color.png"), file("depth.exr"), file("with-ocio.exr"));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(readFileText(file("with-ocio.exr")), readFileText(file("plain.exr")));

        // An OpenEXR result goes back into the input's space, from the config in
        // OCIO. With no blur the result is the input as the display shows it.
        for (const char *space : {"sRGB", "Linear x2"}) {
            // No blur, so that what is left in the file is the color conversion alone. The space
            // also names the file, which is read back below.
            run = render(file("color.png"), file("depth.exr"), file(std::string(space) + ".exr"),
                         {"--colorspace", space, "--blur", "0"});
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
    }
    // The PNG's bytes as sRGB come back as they are (byte / 255); as "Linear x2"
    // light that the display clips above 0.5. OpenEXR holds color times alpha.
    const cli::image::FloatImage srgb = cli::image::readColorFloat(file("sRGB.exr"));
    const cli::image::FloatImage half = cli::image::readColorFloat(file("Linear x2.exr"));
    // Both sizes must match before the loop indexes the three arrays together.
    ASSERT_EQ(srgb.rgba.size(), frame_.rgba.size());
    ASSERT_EQ(half.rgba.size(), frame_.rgba.size());
    for (size_t i = 0; i < frame_.rgba.size(); ++i) {
        // i - i % 4 + 3 is the alpha of the pixel that i belongs to: i = 6 gives 4 + 3 = 7.
        const float alpha = float(frame_.rgba[i - i % 4 + 3]) / 255.0f;
        // For the alpha channel itself the value is 1, so that value * alpha is alpha and one
        // formula serves all four.
        const float value = i % 4 == 3 ? 1.0f : float(frame_.rgba[i]) / 255.0f;
        EXPECT_NEAR(srgb.rgba[i], value * alpha, 2e-3f) << i;
        // A byte of 204 is 0.8: sRGB.exr should hold 0.8 times alpha, and this one 0.5 times alpha
        // because of the clipping.
        EXPECT_NEAR(half.rgba[i], (i % 4 == 3 ? 1.0f : std::min(value, 0.5f)) * alpha, 5e-3f) << i;
    }
}

TEST_F(InputsAndConventions, ProblemsHaveTheirMessagesAndExitCodes) {
    std::vector<float> levels(frame_.depth.size(), 100.0f);
    // An 8-bit depth file for the row that gives no --depth-kind: integer samples must not pass
    // for distances.
    writeGrey(file("map.png"), frame_.width, frame_.height, OIIO::TypeDesc::UINT8, levels);
    // The bracket is left open, so the file exists but cannot be parsed, unlike none.ocio, which
    // is missing.
    writeFileText(file("broken.ocio"), "ocio_profile_version: [\n");
    struct Problem {
        std::vector<std::string> options;
        int exitCode;
        std::string message;
        // Used by the rows that stop after the message; the last two and the --quality ones name
        // their own files.
        std::string depth = "depth.exr";
        std::string output = "out.png";
    };
    // Code 2 stands for a command line that cannot be right, 3 for a file that is missing or does
    // not hold what is needed. In the texts, {config} and {dir} stand for paths known only at run
    // time.
    const Problem problems[] = {
        {{"--depth-kind", "map"}, 2, "--depth-kind map needs --depth-range NEAR FAR"},
        {{"--depth-range", "1", "5"}, 2, "--depth-range gives the distances of a depth map's ends"},
        {{"--depth-near", "black"}, 2, "--depth-near says which end of a depth map is near"},
        {{"--depth-kind", "map", "--depth-range", "5", "1"},
         2,
         "--depth-range 5 1: a depth map's range must run from a near distance"},
        {{"--depth-kind", "closeness"}, 2, "--depth-kind"},
        {{"--depth-range", "1"}, 2, "--depth-range"},
        {{"--colorspace", "sRGB"},
         2,
         "--colorspace sRGB names a color space of an OpenColorIO "
         "config: set OCIO to the config file, or give --ocio FILE"},
        {{"--ocio", "{config}"}, 2, "--ocio {config} needs --colorspace NAME"},
        {{"--ocio", "{config}", "--colorspace", "XYZ"},
         2,
         "--colorspace: {config}: no color space \"XYZ\"; the config defines Linear Rec.709, "
         "sRGB"},
        {{"--ocio", "{dir}/none.ocio", "--colorspace", "sRGB"},
         3,
         "the --ocio file {dir}/none.ocio does not exist"},
        {{"--ocio", "{dir}/broken.ocio", "--colorspace", "sRGB"},
         3,
         "{dir}/broken.ocio: not an OpenColorIO config the tool can read"},
        {{"--quality", "80"}, 2, "--quality is for .jpg and .webp outputs; the render writes none"},
        {{"--quality", "0"}, 2, "--quality must be 1 to 100", "depth.exr", "out.jpg"},
        {{"--quality", "high"}, 2, "--quality", "depth.exr", "out.jpg"},
        {{},
         3,
         "map.png holds no depth in scene units but integer samples: for a depth map give "
         "--depth-kind map --depth-range NEAR FAR",
         "map.png"},
        {{},
         2,
         "\".gif\" is no format; the tool writes .png (8-bit RGBA), .exr",
         "depth.exr",
         "out.gif"},
    };
    // Replaces each key until none is left, working on its own copy of the text. This ends because
    // the paths put in do not contain the keys.
    const auto substitute = [&](std::string text) {
        for (const auto &[key, value] :
             {std::pair<std::string, std::string>{"{config}", config()}, {"{dir}", folder_.path()}})
            for (size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, key.size(), value);
        return text;
    };
    for (const Problem &p : problems) {
        std::vector<std::string> options;
        for (const std::string &option : p.options)
            options.push_back(substitute(option));
        SCOPED_TRACE(p.message);
        // render adds valid focus depths, so the problem under test is the one thing wrong with
        // the command.
        const ToolResult run = render(file("color.png"), file(p.depth), file(p.output), options);
        EXPECT_EQ(run.exitCode, p.exitCode) << run.err;
        // The message takes the same replacements as the options, since the tool prints the real
        // paths.
        EXPECT_NE(run.err.find(substitute(p.message)), std::string::npos) << run.err;
        EXPECT_FALSE(fileExists(file(p.output)));
    }
}

TEST_F(InputsAndConventions, FarmTasksGetTheOptionsAndTheConfigByItsPath) {
    ScopedEnvironment ocio("OCIO", config());
    // With --print the tasks can be read from the output. --ocio is not given here, so the path
    // expected below can come from the environment alone.
    const ToolResult printed =
        runTool({"farm", "submit", file("color.png"), file("depth.exr"), "-o", file("f.####.png"),
                 "--frames", "1-2", "--chunk", "2", "--print", "--depth-kind", "inverse",
                 "--colorspace", "ACEScg", "--engine", "direct"});
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    // The path must stand in the task's own command, because a task may run where OCIO is not set
    // or names another config.
    EXPECT_NE(printed.out.find("'--ocio=" + config() + "'"), std::string::npos) << printed.out;
    EXPECT_NE(printed.out.find("--depth-kind"), std::string::npos) << printed.out;
    EXPECT_NE(printed.out.find("ACEScg"), std::string::npos) << printed.out;
}

} // namespace
} // namespace cli_testing
