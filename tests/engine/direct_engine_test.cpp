// The direct engine gives the module's pixels byte for byte: random frames
// with fields on and off, NaN and infinite depths, the box's edge cases, radii
// from 0 to beyond the frame, and the bundled still and sequence.
#include "engine_fixture.h"

#include "cli/engine/direct_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace engine_testing {
namespace {

// The blur amount is a full int32_t because the cases reach both ends of its range, where negating
// or doubling it would overflow.
struct EngineCase {
    const char *name;
    int width, height;
    bool fields;
    double nearDepth, farDepth, focusArea;
    int32_t blurAmount;
};

// The sizes are chosen against the radius. In fields, 5 rows split into 3 and 2, and 12 rows into
// 6 and 6, which a radius of 7 exceeds. For the cases about table windows, 1100 rows give 550 to a
// field, more than 256, and radii of 290 and 300 reach past a whole window.
const EngineCase ENGINE_CASES[] = {
    {"frame", 40, 30, false, 4, 9, 3, 5},
    {"frame in fields", 40, 30, true, 4, 9, 3, 5},
    {"odd height in fields", 9, 5, true, 4, 9, 0, 3},
    {"radius zero", 23, 17, false, 4, 9, 3, 0},
    {"radius one", 23, 17, true, 4, 9, 0, 1},
    {"negative radius", 23, 17, true, 4, 9, 3, -3},
    {"most negative radius", 23, 17, false, 4, 9, 3, std::numeric_limits<int32_t>::min()},
    {"radius beyond the frame", 40, 30, false, 4, 9, 50, 100},
    {"radius beyond the field", 31, 12, true, 4, 9, 0, 7},
    {"largest radius", 17, 13, true, 4, 9, 0, std::numeric_limits<int32_t>::max()},
    {"one row", 53, 1, false, 4, 9, 2, 4},
    {"one row in fields", 53, 1, true, 4, 9, 2, 4},
    {"one column", 1, 41, false, 4, 9, 2, 4},
    {"one column in fields", 1, 41, true, 4, 9, 2, 4},
    {"one pixel", 1, 1, false, 4, 9, 0, 3},
    {"two rows in fields", 19, 2, true, 4, 9, 0, 3},
    {"near beyond far", 29, 21, false, 12, 5, 2, 3},
    {"near equals far", 29, 21, false, 7, 7, 0, 2},
    {"negative focus area", 29, 21, false, 4, 9, -1, 6},
    {"negative zero focus area", 29, 21, false, 4, 9, -0.0, 6},
    {"ramp longer than the depths", 29, 21, true, 4, 9, 1000, 60},
    // Taller than one table window of 256 field rows.
    {"taller than a window", 13, 700, false, 4, 9, 2, 5},
    {"taller than a window in fields", 11, 1100, true, 4, 9, 2, 5},
    {"reach longer than a window", 7, 1500, false, 4, 9, 0, 300},
    {"reach longer than a window in fields", 5, 2400, true, 4, 9, 0, 290},
    {"window as tall as the frame", 6, 900, false, 4, 9, 0, 300},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EngineCase. Without it, a failure would print the raw bytes of the case.
void PrintTo(const EngineCase &c, std::ostream *out) {
    *out << c.name;
}

class DirectEngineMatchesModule : public ::testing::TestWithParam<EngineCase> {};

// One pass of the module gives the expected image for each seed, and the direct engine is compared
// with it in several ways: with different thread counts, with 64-bit sums, and over the color
// buffer. The result may not depend on the choice among them.
TEST_P(DirectEngineMatchesModule, ByteForByteOnRandomFrames) {
    const EngineCase &c = GetParam();
    const cli::SceneDescription scene = focusScene(c.nearDepth, c.farDepth, c.fields);
    const harness::FilterSettings settings = focusSettings(c.focusArea, c.blurAmount);
    const FocusRule rule = ruleOf(scene, settings);
    for (uint32_t seed : {1u, 2u}) {
        const TestFrame frame = randomFrame(c.width, c.height, seed, mixedDepth);
        const cli::image::RgbaImage expected = moduleWholeFrame(frame, scene, settings);
        for (int threads : {1, 3, 0}) {
            const cli::image::RgbaImage direct =
                cli::renderDirect(frame.color, frame.depth, rule, c.fields, threads);
            EXPECT_EQ(pixelsDiffering(direct, expected), 0u)
                << "seed " << seed << ", " << threads << " threads";
        }
        // The copy is given away by the move below; frame.color itself has to stay intact for the
        // run after it.
        cli::image::RgbaImage color = frame.color;
        const cli::image::RgbaImage wide =
            cli::renderDirect(std::move(color), frame.depth, rule, c.fields, 2, 64);
        EXPECT_EQ(pixelsDiffering(wide, expected), 0u) << "seed " << seed << ", 64-bit sums";
        // The earlier move left this image without dependable contents, so it is filled again
        // before it is moved a second time.
        color = frame.color;
        const cli::image::RgbaImage over =
            cli::renderDirect(std::move(color), frame.depth, rule, c.fields, 1);
        EXPECT_EQ(pixelsDiffering(over, expected), 0u)
            << "seed " << seed << ", over the color on one thread";
    }
}

// Table entries of 16 bits wrap around many times over a frame; box sums from
// them stay exact while a box holds at most 257 samples (radius 7).
TEST(DirectEngine, WrappedTableEntriesStillGiveExactBoxes) {
    // Radius 7 gives boxes of 15 x 15 = 225 samples, whose sum is at most 225 x 255 = 57375 and
    // fits 16 bits. The table entries may wrap, since their differences are right modulo 65536. At
    // radius 8, 17 x 17 x 255 = 73695 would no longer fit.
    for (bool fields : {false, true}) {
        const cli::SceneDescription scene = focusScene(4, 9, fields);
        const harness::FilterSettings settings = focusSettings(1.5, 7);
        const TestFrame frame = randomFrame(90, 70, 4, mixedDepth);
        cli::image::RgbaImage color = frame.color;
        const cli::image::RgbaImage narrow = cli::renderDirect(
            std::move(color), frame.depth, ruleOf(scene, settings), fields, 3, 16);
        EXPECT_EQ(pixelsDiffering(narrow, moduleWholeFrame(frame, scene, settings)), 0u)
            << (fields ? "fields" : "frames");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectEngineMatchesModule, ::testing::ValuesIn(ENGINE_CASES),
                         [](const ::testing::TestParamInfo<EngineCase> &info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and they have to be unique, so two cases may not differ in
                             // punctuation alone. "frame in fields" becomes frame_in_fields.
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// The vector path (tiles with rolling tables, on the work pool, or over the
// color on one thread) against the scalar path with whole-field tables, on
// frames of many tiles and bands: over the color, a tile's last columns wait
// for the next tile, which reads them (all of its columns, when it is as
// narrow as the blur reaches: 146 x 400); tiles narrower than the reach (3000
// x 260) are filtered beside the color.
TEST(DirectEngine, VectorPathMatchesTheScalarPathOnLargeFrames) {
    struct Large {
        int width, height;
        bool fields;
        int32_t blurAmount;
    };
    // The sizes and radii are picked together, as 146 is twice the radius of 73. Changing one
    // number alone can move a case to another way of tiling.
    for (const Large &c :
         {Large{1000, 700, false, 48}, Large{913, 1201, true, 24}, Large{3000, 260, false, 127},
          Large{700, 90, true, 60}, Large{146, 400, false, 73}}) {
        const cli::SceneDescription scene = focusScene(4, 9, c.fields);
        const harness::FilterSettings settings = focusSettings(2.5, c.blurAmount);
        const FocusRule rule = ruleOf(scene, settings);
        const TestFrame frame = randomFrame(c.width, c.height, 9, mixedDepth);
        cli::image::RgbaImage color = frame.color;
        // This run names its sum width and serves as the reference; the runs below leave the width
        // to the engine. 32 bits are ample: even 3000 x 260 samples of 255 add up to 198900000.
        const cli::image::RgbaImage scalar =
            cli::renderDirect(std::move(color), frame.depth, rule, c.fields, 4, 32);
        // Guards against an empty comparison: if the filter changed almost nothing, two engines
        // that both skipped the work would agree. A failure here ends the whole test, the
        // remaining sizes included.
        ASSERT_GT(pixelsDiffering(scalar, frame.color), 1000u);
        // A lambda keeps the text from being built for checks that pass, as GoogleTest evaluates
        // the streamed message only on failure.
        const auto where = [&] {
            return std::to_string(c.width) + " x " + std::to_string(c.height) +
                   (c.fields ? " in fields" : "") + ", blur " + std::to_string(c.blurAmount);
        };
        for (int threads : {1, 0})
            EXPECT_EQ(
                pixelsDiffering(
                    cli::renderDirect(frame.color, frame.depth, rule, c.fields, threads), scalar),
                0u)
                << where() << ", " << threads << " threads";
        color = frame.color;
        EXPECT_EQ(pixelsDiffering(
                      cli::renderDirect(std::move(color), frame.depth, rule, c.fields, 1), scalar),
                  0u)
            << where() << ", over the color";
    }
}

// Boxes whose mean is a whole number: a frame of one color keeps it everywhere.
TEST(DirectEngine, VectorPathKeepsEveryWholeNumberMean) {
    // In a frame of one level, a box of n samples sums to n x level, so its mean is exactly the
    // level however large the box is or however the frame's edge clips it. With blur 1 and level
    // 97, nine samples give 873 / 9 = 97. A division that rounds a hair too low would show up as
    // 96.
    const cli::SceneDescription scene = focusScene(4, 9, false);
    for (int32_t blur : {1, 7, 48, 127}) {
        const FocusRule rule = ruleOf(scene, focusSettings(0.0, blur));
        for (uint8_t level : {uint8_t{1}, uint8_t{97}, uint8_t{254}, uint8_t{255}}) {
            // Alpha keeps its random bytes, and the comparison with frame.color includes it, so
            // the filter has to pass alpha through unchanged. The depths are still mixed, so that
            // boxes of different sizes occur.
            TestFrame frame = randomFrame(301, 203, 3, mixedDepth);
            for (size_t i = 0; i < frame.color.pixels.size(); ++i)
                frame.color.pixels[i] = i % 4 == 3 ? frame.color.pixels[i] : level;
            EXPECT_EQ(pixelsDiffering(cli::renderDirect(frame.color, frame.depth, rule, false, 0),
                                      frame.color),
                      0u)
                << "blur " << blur << ", level " << int(level);
        }
    }
}

TEST(DirectEngine, WithoutFocusObjectsKeepsEveryFiniteDepthAndBlursTheRest) {
    cli::SceneDescription scene = focusScene(4, 9, false);
    // The settings still name "near" and "far", but the scene no longer holds objects by those
    // names.
    scene.objects.clear();
    const harness::FilterSettings settings = focusSettings(0.0, 2);
    const TestFrame frame = randomFrame(25, 19, 7, mixedDepth);
    const cli::image::RgbaImage direct =
        cli::renderDirect(frame.color, frame.depth, ruleOf(scene, settings), false, 0);
    // Agreement with the module alone would also hold if neither blurred anything, so the next
    // check asks for at least one changed pixel.
    EXPECT_EQ(pixelsDiffering(direct, moduleWholeFrame(frame, scene, settings)), 0u);
    EXPECT_GT(pixelsDiffering(direct, frame.color), 0u) << "negative and +inf depths blur";
}

TEST(DirectEngine, SumWidthCoversTheLargestBox) {
    // 255 x 16843009 samples is the largest sum 32 bits hold.
    constexpr int32_t WHOLE = std::numeric_limits<int32_t>::max();
    // 255 x 16843009 is 4294967295, which is 2^32 - 1, so one sample more needs 64 bits. The
    // radius is the largest possible, and the box is limited by the frame alone.
    EXPECT_EQ(cli::directSumBits(16843009, 1, false, WHOLE), 32);
    EXPECT_EQ(cli::directSumBits(16843010, 1, false, WHOLE), 64);
    // 8421505 x 2 is 16843010 samples, one too many. In fields the same frame has one row to a
    // field, so a box holds half of that, and at radius 0 a single sample.
    EXPECT_EQ(cli::directSumBits(8421505, 2, false, WHOLE), 64);
    EXPECT_EQ(cli::directSumBits(8421505, 2, true, WHOLE), 32) << "a box takes one field's rows";
    EXPECT_EQ(cli::directSumBits(8421505, 2, false, 0), 32) << "one sample per box";
    // 4103 x 4103 samples (radius 2051) fit 32 bits, 4105 x 4105 do not.
    EXPECT_EQ(cli::directSumBits(7680, 4320, false, 2051), 32);
    // Radius 2052 gives a side of 4105, and 4105 x 4105 = 16851025 is above the limit, while 4103
    // x 4103 = 16834609 is below it. The frame is large enough in both directions not to clip
    // either box.
    EXPECT_EQ(cli::directSumBits(7680, 4320, false, 2052), 64);
    // A field of 1080 rows clips the box to 4105 x 1080 = 4433400 samples, so the radius that
    // needed 64 bits above fits 32 here.
    EXPECT_EQ(cli::directSumBits(7680, 2160, true, 2052), 32) << "1080 rows in a field";
}

TEST(DirectEngine, RefusesColorAndDepthOfDifferentSizes) {
    TestFrame frame = randomFrame(8, 6, 1, mixedDepth);
    // The height and the sample count change together, 8 x 5 = 40, so the depth image is
    // consistent in itself and differs only from the 8 x 6 color.
    frame.depth.height = 5;
    frame.depth.depth.resize(40);
    const FocusRule rule{0, 1, 0, 2};
    EXPECT_THROW(cli::renderDirect(frame.color, frame.depth, rule, false, 1),
                 std::invalid_argument);
}

std::string sample(const std::string &relative) {
    return std::string(LENSMIST_SAMPLES_DIR) + "/" + relative;
}

// The two names have to match objects in the sample scenes. If they did not, finite depths would
// stay sharp, as in the test without focus objects.
harness::FilterSettings demoSettings() {
    harness::FilterSettings settings;
    settings.nearName = "Monkey";
    settings.farName = "Cone";
    settings.focusArea = 4.0;
    settings.blurAmount = 8;
    return settings;
}

// The scene's own field setting is overridden, so the same still runs both ways. The check for
// more than 1000 changed pixels makes sure that the agreement is about blurred output.
TEST(DirectEngine, MatchesTheModuleOnTheSampleStillWithAndWithoutFields) {
    TestFrame frame{cli::image::readColor(sample("still/color.png")),
                    cli::image::readDepth(sample("still/depth.exr"))};
    for (bool fields : {false, true}) {
        cli::SceneDescription scene = cli::loadSceneFile(sample("still/scene.json"));
        scene.fields = fields;
        const cli::image::RgbaImage expected = moduleWholeFrame(frame, scene, demoSettings());
        const cli::image::RgbaImage direct =
            cli::renderDirect(frame.color, frame.depth, ruleOf(scene, demoSettings()), fields, 0);
        EXPECT_EQ(pixelsDiffering(direct, expected), 0u) << (fields ? "fields" : "frames");
        EXPECT_GT(pixelsDiffering(direct, frame.color), 1000u);
    }
}

// The frame's time goes both to the module's pass and to the rule. If one of them were left at its
// default of 0, an animated scene would give two different focus depths.
TEST(DirectEngine, MatchesTheModuleOnEveryFrameOfTheSampleSequence) {
    const cli::SceneDescription scene = cli::loadSceneFile(sample("sequence/scene.json"));
    for (int number = 1; number <= 12; ++number) {
        char name[64];
        std::snprintf(name, sizeof name, "sequence/color.%04d.png", number);
        // The path has to be copied into a string here, because the buffer is used again for the
        // depth file's name. For number 1 the two names end in 0001.
        const std::string colorPath = sample(name);
        std::snprintf(name, sizeof name, "sequence/depth.%04d.exr", number);
        TestFrame frame{cli::image::readColor(colorPath), cli::image::readDepth(sample(name))};
        const double time = scene.frameTime(number);
        const cli::image::RgbaImage expected = moduleWholeFrame(frame, scene, demoSettings(), time);
        const cli::image::RgbaImage direct = cli::renderDirect(
            frame.color, frame.depth, ruleOf(scene, demoSettings(), time), false, 0);
        EXPECT_EQ(pixelsDiffering(direct, expected), 0u) << "frame " << number;
    }
}

} // namespace
} // namespace engine_testing
