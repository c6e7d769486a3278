// A frame split into bands, each on its own instance of the module, gives the
// pixels of one whole-frame pass; the samples the module fetches are known
// beforehand; progress and stopping reach every band.
#include "engine_fixture.h"

#include "cli/engine/fetch_count.h"
#include "cli/engine/module_engine.h"
#include "support/test_module.h"

#include <gtest/gtest.h>

#include <limits>

namespace engine_testing {
namespace {

// Each call makes its own engine, so no state is shared between band counts. The time is 0, as in
// the whole-frame pass it is compared with. An observer left empty has no callbacks set.
cli::ModulePassResult runBands(const TestFrame &frame, const cli::SceneDescription &scene,
                               const harness::FilterSettings &settings, int bands,
                               const cli::PassObserver &observer = {}) {
    cli::ModuleEngine engine(testing_support::moduleUnderTest(), scene, settings, bands);
    return engine.render(frame.color, frame.depth, 0.0, 0.0, observer);
}

// One case can list several band counts, and they are all compared with the same whole-frame pass.
struct BandCase {
    const char *name;
    int width, height;
    bool fields;
    int32_t blurAmount;
    std::vector<int> bands;
};

void PrintTo(const BandCase &c, std::ostream *out) {
    *out << c.name;
}

// The counts include one row to a band (16 bands on 16 rows) and more bands than rows (9 on 5),
// and some radii reach beyond the whole frame, so that each band needs rows far outside the ones
// it keeps.
const BandCase BAND_CASES[] = {
    {"frame", 37, 41, false, 3, {2, 3, 7}},
    {"frame in fields", 37, 41, true, 3, {2, 3, 7}},
    {"bands of one row", 23, 16, false, 2, {16}},
    {"bands of one row in fields", 23, 16, true, 2, {16}},
    {"more bands than rows", 11, 5, true, 1, {9}},
    {"radius larger than the frame", 19, 13, false, 40, {4}},
    {"radius larger than the frame in fields", 19, 13, true, 40, {4}},
    {"largest radius", 9, 11, true, std::numeric_limits<int32_t>::max(), {3}},
    {"radius zero", 21, 10, false, 0, {5}},
    {"negative radius", 21, 10, true, -4, {5}},
    {"one row", 47, 1, false, 5, {1, 4}},
    {"one column", 1, 33, false, 5, {4, 33}},
    {"one column in fields", 1, 33, true, 5, {4, 33}},
};

class BandsMatchWholeFrame : public ::testing::TestWithParam<BandCase> {};

TEST_P(BandsMatchWholeFrame, ByteForByte) {
    const BandCase &c = GetParam();
    const cli::SceneDescription scene = focusScene(4, 9, c.fields);
    const harness::FilterSettings settings = focusSettings(2.0, c.blurAmount);
    const TestFrame frame = randomFrame(c.width, c.height, 11, mixedDepth);
    uint64_t wholeFetches = 0;
    const cli::image::RgbaImage expected =
        moduleWholeFrame(frame, scene, settings, 0.0, &wholeFetches);
    // The number of fetches computed from the depths and the rule has to equal what the module
    // really asked for, since progress is measured against that total.
    EXPECT_EQ(cli::frameFetches(frame.depth, ruleOf(scene, settings), c.fields), wholeFetches);
    for (int bands : c.bands) {
        const cli::ModulePassResult result = runBands(frame, scene, settings, bands);
        // A stopped pass yields no image, so the comparison below makes sense only after this
        // check.
        ASSERT_FALSE(result.stopped);
        EXPECT_EQ(pixelsDiffering(result.image, expected), 0u) << bands << " bands";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BandsMatchWholeFrame, ::testing::ValuesIn(BAND_CASES),
                         [](const ::testing::TestParamInfo<BandCase> &info) {
                             // Same rule as for the direct engine's cases: letters, digits and
                             // underscores only, and no two names alike.
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// A band reads the rows from top up to bottom and keeps those from keepBegin up to keepEnd, with
// both ends exclusive. The kept ranges join without gaps, and the rows read extend past them by
// the radius.
TEST(PlanBands, SubFramesReachTheBoxesAndKeepTheFrameInOrder) {
    struct Case {
        int height, bands;
        int32_t blur;
        bool fields;
        std::vector<cli::Band> expected;
    };
    // With 10 rows, 2 bands and blur 2, the cut is at row 5 and the bands read up to 5 + 2 = 7 and
    // from 5 - 2 = 3. In fields the reach doubles, because a field takes every other row: 5 + 4 =
    // 9 and 5 - 4 = 1. Rows that do not divide evenly are cut at 3 and 6, so the last band gets 4.
    // Too many bands shrink to one for each row, and a frame without rows still gives one empty
    // band.
    const Case cases[] = {
        {10, 2, 2, false, {{0, 0, 5, 7}, {3, 5, 10, 10}}},
        {10, 2, 2, true, {{0, 0, 5, 9}, {1, 5, 10, 10}}},
        {10, 3, 0, false, {{0, 0, 3, 3}, {3, 3, 6, 6}, {6, 6, 10, 10}}},
        {4, 6, 1, false, {{0, 0, 1, 2}, {0, 1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 4}}},
        {6, 2, std::numeric_limits<int32_t>::max(), true, {{0, 0, 3, 6}, {0, 3, 6, 6}}},
        {5, 1, -3, false, {{0, 0, 5, 5}}},
        {0, 4, 3, false, {{0, 0, 0, 0}}},
    };
    for (const Case &c : cases) {
        const std::vector<cli::Band> plan = cli::planBands(c.height, c.bands, c.blur, c.fields);
        // The sizes have to agree before the loop indexes both lists, so a mismatch ends the test
        // here.
        ASSERT_EQ(plan.size(), c.expected.size()) << c.height << " rows, " << c.bands;
        for (size_t i = 0; i < plan.size(); ++i) {
            const cli::Band &band = plan[i], &want = c.expected[i];
            EXPECT_EQ(band.top, want.top) << i;
            EXPECT_EQ(band.keepBegin, want.keepBegin) << i;
            EXPECT_EQ(band.keepEnd, want.keepEnd) << i;
            EXPECT_EQ(band.bottom, want.bottom) << i;
        }
    }
}

// Here the cuts follow the running sum of the row costs and not the number of rows, while the
// reach past each cut works as in the plan by height.
TEST(PlanBands, ByCostGivesEachBandAnEqualShareOfTheRowsCost) {
    struct Case {
        const char *name;
        std::vector<uint64_t> rowCost;
        int bands;
        int32_t blur;
        bool fields;
        std::vector<cli::Band> expected;
    };
    // The costly bottom rows total 208, so half is 104: the first eight rows make 8 and the ninth
    // brings it to 108, which puts the cut after row 8. With 90 in row 4 alone, both cuts would
    // fall after that row, but two more bands need a row each, so the first cut moves back to 4
    // and the second stays at 5. Rows of no cost are shared out one to a band.
    const Case cases[] = {
        {"even costs", std::vector<uint64_t>(10, 5), 2, 1, false, {{0, 0, 5, 6}, {4, 5, 10, 10}}},
        {"costly rows at the bottom",
         {1, 1, 1, 1, 1, 1, 1, 1, 100, 100},
         2,
         2,
         true,
         {{0, 0, 9, 10}, {5, 9, 10, 10}}},
        {"one costly row on top", {100, 1, 1, 1}, 2, 0, false, {{0, 0, 1, 1}, {1, 1, 4, 4}}},
        {"rows of no cost",
         {0, 0, 0, 0},
         4,
         0,
         false,
         {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 2, 3, 3}, {3, 3, 4, 4}}},
        {"all the cost in one row, a row left to each band",
         {0, 0, 0, 0, 90, 0},
         3,
         0,
         false,
         {{0, 0, 4, 4}, {4, 4, 5, 5}, {5, 5, 6, 6}}},
        {"more bands than rows",
         {3, 3, 3},
         5,
         1,
         false,
         {{0, 0, 1, 2}, {0, 1, 2, 3}, {1, 2, 3, 3}}},
        {"no rows", {}, 3, 4, false, {{0, 0, 0, 0}}},
    };
    for (const Case &c : cases) {
        const std::vector<cli::Band> plan = cli::planBands(c.rowCost, c.bands, c.blur, c.fields);
        ASSERT_EQ(plan.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < plan.size(); ++i) {
            const cli::Band &band = plan[i], &want = c.expected[i];
            EXPECT_EQ(band.top, want.top) << c.name << ", band " << i;
            EXPECT_EQ(band.keepBegin, want.keepBegin) << c.name << ", band " << i;
            EXPECT_EQ(band.keepEnd, want.keepEnd) << c.name << ", band " << i;
            EXPECT_EQ(band.bottom, want.bottom) << c.name << ", band " << i;
        }
    }
}

// Three numbers have to agree: the total announced at the start, the last progress report and the
// count in the result. The lambdas hold references to the locals here, which outlive the call to
// render.
TEST(ModuleBands, CountFetchesAsAnnouncedAndReportThemUpToTheTotal) {
    const cli::SceneDescription scene = focusScene(4, 9, true);
    const harness::FilterSettings settings = focusSettings(0.0, 9);
    const TestFrame frame = randomFrame(120, 90, 5, mixedDepth);
    uint64_t announced = 0, last = 0;
    bool monotonic = true;
    cli::PassObserver observer;
    observer.started = [&](uint64_t total, double) { announced = total; };
    observer.progressed = [&](uint64_t done) {
        // The comparison has to come before last is updated. Equal reports in a row are allowed; a
        // smaller one is not.
        monotonic = monotonic && done >= last;
        last = done;
    };
    const cli::ModulePassResult result = runBands(frame, scene, settings, 4, observer);
    ASSERT_FALSE(result.stopped);
    EXPECT_GT(announced, 0u);
    EXPECT_EQ(result.fetches, announced);
    EXPECT_EQ(last, announced);
    EXPECT_TRUE(monotonic);
}

TEST(ModuleBands, StopReachesEveryBandAndYieldsNoImage) {
    // The near depth of 50 lies far behind the frame's depth of 1, so each pixel takes the full
    // radius of 30, a box of 61 x 61 samples away from the edges. That makes the pass long enough
    // for an early stop to stand out.
    const cli::SceneDescription scene = focusScene(50, 60, false);
    const harness::FilterSettings settings = focusSettings(0.0, 30);
    // Every pixel in front of the near depth: the full radius everywhere.
    const TestFrame frame = randomFrame(300, 240, 3, [](int, int, uint32_t) { return 1.0f; });
    uint64_t total = 0;
    cli::PassObserver observer;
    observer.started = [&](uint64_t fetches, double) { total = fetches; };
    // The answer is yes from the first time it is asked, so the pass has no stretch in which it
    // may run on undisturbed.
    observer.shouldStop = [] { return true; };
    const cli::ModulePassResult result = runBands(frame, scene, settings, 3, observer);
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.image.pixels.empty());
    // Each band stops at its first progress step once the stop is seen.
    EXPECT_LT(result.fetches, total / 2);
}

} // namespace
} // namespace engine_testing
