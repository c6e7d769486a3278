// The preview's session without a browser: the module's panel held open for
// the page, the controls' checks, focus clicks, OK and Cancel, Render and Save
// through the module.
#include "cli/image/image_io.h"
#include "cli/plan/module_choice.h"
#include "cli/preview/preview_session.h"
#include "cli/scene/focus_points.h"
#include "harness/module_file.h"
#include "harness/settings_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

namespace {

using cli::preview::JobState;
using cli::preview::JobStatus;
using cli::preview::PanelView;
using cli::preview::PreviewSession;
using cli::preview::PreviewSetup;

// Column x gives depth 1 + x, so a full-width row holds depths 1 to 48. The tests click columns up
// to 30 and place a card on columns 10 to 20 and rows 5 to 15, so a smaller frame would take those
// pixels away.
constexpr int WIDTH = 48;
constexpr int HEIGHT = 30;
const auto OPEN_WAIT = std::chrono::seconds(10);

// Depth 1 + x, so that each column has its own; the bottom-left pixel has none.
cli::FrameInputs makeInputs(int width = WIDTH, int height = HEIGHT) {
    cli::FrameInputs inputs;
    inputs.color.width = inputs.depth.width = width;
    inputs.color.height = inputs.depth.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Pixels go in row by row, so (x, y) lands at index y * width + x. The row does not
            // enter the depth, so a click's row matters only at the pixel without a depth.
            inputs.depth.depth.push_back(static_cast<float>(1 + x));
            // The fourth channel varies as well, 210 at (0, 0), so the frame is not opaque
            // throughout and the comparisons of rendered pixels cover alpha too.
            for (int c = 0; c < 4; ++c)
                inputs.color.pixels.push_back(
                    static_cast<uint8_t>((x * 37 + y * 11 + c * 70) % 256));
        }
    // First pixel of the last row: index 29 * 48 = 1392 at the default size. NaN stands for "no
    // depth here", and a click on it must be refused.
    inputs.depth.depth[static_cast<size_t>(height - 1) * width] =
        std::numeric_limits<float>::quiet_NaN();
    return inputs;
}

// Each key is a time followed by a position. With the camera at the origin, "Near" lies at depth 5
// and "Far" at depth 20.
cli::SceneDescription makeScene() {
    cli::SceneDescription scene;
    scene.cameras.push_back({"Camera", {{0.0, 0.0, 0.0, 0.0}}});
    scene.objects.push_back({"Near", {{0.0, 0.0, 0.0, 5.0}}});
    scene.objects.push_back({"Far", {{0.0, 0.0, 0.0, 20.0}}});
    return scene;
}

bool exists(const std::string &path) {
    return std::ifstream(path).good();
}

// A still of synthetic passes, or frames 1 to `frames` of a sequence at 24
// frames a second whose depth grows by 1 a frame.
PreviewSetup makeSetup(const std::string &output, const std::string &settingsOut = "",
                       int width = WIDTH, int height = HEIGHT, int frames = 0) {
    PreviewSetup setup;
    setup.request.colorPath = "color.png";
    setup.request.depthPath = "depth.exr";
    setup.request.outputPath = output;
    setup.request.engine = "module"; // Render through the module, whose progress the tests follow
    setup.settingsOutPath = settingsOut;
    setup.scene = makeScene();
    // A still carries no frame number. The reader below then falls back to frame 1 and adds
    // nothing to the depths.
    if (frames == 0) {
        cli::FrameJob still;
        still.label = "the frame";
        still.outputPath = output;
        setup.frames.push_back(still);
    }
    for (int frame = 1; frame <= frames; ++frame) {
        cli::FrameJob job;
        job.label = "frame " + std::to_string(frame);
        job.frame = frame;
        // Start and end are the same instant, so an object's depth at a frame is a single value
        // the tests can work out by hand.
        job.startTime = job.endTime = setup.scene.frameTime(frame);
        // The number is appended to the whole path, extension included: "out.png" becomes
        // "out.png.3.png" for frame 3.
        job.outputPath = output + "." + std::to_string(frame) + ".png";
        setup.frames.push_back(job);
    }
    setup.module = std::make_unique<cli::LoadedModule>(
        cli::ModuleChoice{harness::defaultModulePath(), cli::ModuleChoice::Source::Option});
    // Width and height are captured by value because the session calls this after makeSetup has
    // returned. The depth at column x of frame f is 1 + x + (f - 1), so column 10 of frame 3 holds
    // 13; the NaN pixel stays NaN.
    setup.readFrame = [width, height](const cli::FrameJob &job) {
        cli::FrameInputs inputs = makeInputs(width, height);
        for (float &depth : inputs.depth.depth)
            depth += static_cast<float>(job.frame.value_or(1) - 1);
        return inputs;
    };
    return setup;
}

// Runs the session the way the program has to: run() occupies a thread of its own, where the
// module's panel is held open, while the test body plays the page from the main thread. A test
// calls start() at most once, since assigning a new thread over one still joinable would end the
// process.
class PreviewSessionTest : public ::testing::Test {
protected:
    void SetUp() override { output_ = folder_.file("out.png"); }

    void start(PreviewSetup setup) {
        session_ = std::make_unique<PreviewSession>(std::move(setup));
        runner_ = std::thread([this] { session_->run(); });
        // The session must exist before the thread that runs it, and the panel must be open before
        // a test reads controls or sets them. A failed assertion here returns from start() and not
        // from the test that called it.
        ASSERT_TRUE(session_->panelUser().waitOpen(0, OPEN_WAIT));
    }
    void start() { start(makeSetup(output_)); }

    void TearDown() override {
        if (session_) {
            // stop() has to come first, as join() waits for run() to return. Leaving out the join
            // would destroy a joinable thread, which terminates the process. A test that never
            // started a session has nothing to stop.
            session_->stop();
            runner_.join();
        }
    }

    PanelView view() { return session_->panelUser().view(); }

    ItemId idOf(const std::string &name) {
        for (const cli::preview::ListItem &item : session_->items())
            if (item.name == name)
                return item.id;
        // ADD_FAILURE lets the test go on, so a value is still needed. 0 is the id that stands for
        // an empty selection in the lists.
        ADD_FAILURE() << "no item " << name;
        return 0;
    }

    // Follows the render from one status to the next, handing back the last status seen so that
    // the session can tell what is new. After 200 waits it gives up and returns a status that is
    // still Running, which the callers' check of the state then reports.
    JobStatus waitRender() {
        JobStatus status = session_->renderStatus();
        for (int i = 0; i < 200 && status.state == JobState::Running; ++i)
            status = session_->waitRenderChange(status, 100);
        return status;
    }

    // Waits until the panel has been opened more often than `openings`. Read that count before
    // closing the panel: taken afterwards, it may already include the reopening, and the wait
    // would run into its limit.
    void reopened(uint64_t openings) {
        ASSERT_TRUE(session_->panelUser().waitOpen(openings, OPEN_WAIT));
    }

    // Declared first, so destroyed last: the folder outlives the session that writes into it.
    test_support::TempFolder folder_{"lensmist-preview-session-"};
    std::string output_;
    std::unique_ptr<PreviewSession> session_;
    std::thread runner_;
};

TEST_F(PreviewSessionTest, ThePageSeesTheModulesControlsWithTheInstancesValues) {
    start();
    const PanelView shown = view();
    EXPECT_EQ(shown.title, "Velmoras' Lensmist filter");
    // The loop and the checks below index four controls, so a wrong count has to end the test
    // here.
    ASSERT_EQ(shown.controls.size(), 4u);
    const struct {
        const char *typeName, *label;
        int32_t kind;
    } expected[] = {{"LWListControl", "Near focus object", DESC_ITEM_LIST},
                    {"LWListControl", "Far focus object", DESC_ITEM_LIST},
                    {"FloatControl", "Depth of focus area", DESC_FLOAT},
                    {"MiniSliderControl", "Amount of blur", DESC_MINI_SLIDER}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shown.controls[i].typeName, expected[i].typeName);
        EXPECT_EQ(shown.controls[i].label, expected[i].label);
        EXPECT_EQ(shown.controls[i].kind, expected[i].kind);
    }
    // The vector counts from 0 while setControl counts from 1, so controls[3] is control 4. Its
    // second and third words, 0 and 10, are the limits that setControl enforces on it.
    EXPECT_EQ(shown.controls[3].words[0], 40);
    EXPECT_EQ(shown.controls[3].words[1], 0);
    EXPECT_EQ(shown.controls[3].words[2], 10);
    // The blur amount a new instance starts with; the Cancel test expects to find this 3 again.
    EXPECT_EQ(shown.controls[3].intValue, 3);
    EXPECT_EQ(shown.controls[2].floatValue, 0.0);
    // The lists offer the two focus points, then the scene's objects.
    ASSERT_EQ(session_->items().size(), 4u);
    EXPECT_TRUE(session_->items()[0].focusPoint);
    EXPECT_EQ(session_->items()[2].name, "Near");
}

TEST_F(PreviewSessionTest, ControlValuesTheModulesControlsCannotHoldAreRefused) {
    start();
    // Lists, sliders and depths share one double parameter in setControl, so an object's id is
    // passed as a number too.
    const ItemId nearId = idOf("Near");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limits 0 and 10 are themselves taken. 2.5 suits the depth but not the slider, -0.0 is
    // refused although it compares equal to 0, and 1e39 is finite as a double but past the largest
    // float, about 3.4e38. Id 0 empties a list.
    const struct {
        int number;
        double value;
        const char *error; // "" when taken
    } cases[] = {
        {4, 10, ""},
        {4, 0, ""},
        {4, 11, "from 0 to 10"},
        {4, -1, "from 0 to 10"},
        {4, 2.5, "a whole number"},
        {3, 2.5, ""},
        {3, nan, "Depth of focus area: \"nan\": it needs a finite number (a depth)"},
        {3, -2.5,
         "Depth of focus area: \"-2.5\": it needs 0 or more (a depth; a negative one "
         "would blur no pixel)"},
        {3, -0.0, "it needs 0 or more"},
        {3, 1e39, "out of range"},
        {1, static_cast<double>(nearId), ""},
        {1, 0, ""},
        {1, 12345, "no such object"},
        {2, -1, "no such object"},
        {9, 1, "no control 9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " := " + std::to_string(c.value));
        const std::string error = session_->setControl(c.number, c.value);
        if (*c.error == '\0')
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // Typed text is refused in the words `lensmist render --focus-area` uses.
    const struct {
        const char *text, *error;
    } typed[] = {
        {"", "Depth of focus area: needs a depth; an empty value means nothing"},
        {"abc", "Depth of focus area: \"abc\" is not a number (a depth)"},
        {"-5", "Depth of focus area: \"-5\": it needs 0 or more (a depth; a negative one would "
               "blur no pixel)"},
        {" 2.5 ", ""},
    };
    for (const auto &t : typed) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(session_->setControlText(3, t.text), t.error);
    }
    EXPECT_EQ(session_->current().focusArea, 2.5);
    EXPECT_NE(session_->setControlText(4, "x").find("is not a number"), std::string::npos);
    // The float field keeps single precision, as the saved settings do.
    ASSERT_EQ(session_->setControl(3, 0.1), "");
    // 0.1 has no exact single-precision form: what comes back is 0.1f widened, about 0.1000000015,
    // and a comparison with 0.1 would fail.
    EXPECT_EQ(session_->current().focusArea, static_cast<double>(0.1f));
    // The last value control 4 accepted was 0. The refused 11, -1, 2.5 and "x" that followed must
    // have left it alone.
    EXPECT_EQ(session_->current().blurAmount, 0);
}

TEST_F(PreviewSessionTest, AClickFocusesAtThePixelsDepthAndShiftClickWidensOutward) {
    start();
    // Column 10 has depth 1 + 10 = 11. Neighbouring columns differ by a whole unit and are not
    // joined to the clicked surface, so near and far depth come out equal.
    ASSERT_EQ(session_->focusAt(10, 3, false), "");
    EXPECT_EQ(session_->current().nearDepth, 11.0);
    EXPECT_EQ(session_->current().farDepth, 11.0);
    // The rows build on each other: each click starts from the range the one before it left.
    // Column 12, for example, has depth 13, which lies inside 6 to 21 and moves neither end.
    const struct {
        int x;
        double nearDepth, farDepth;
    } widen[] = {
        {5, 6.0, 11.0},  // nearer: only the near depth moves
        {20, 6.0, 21.0}, // farther: only the far depth moves
        {12, 6.0, 21.0}, // inside: nothing moves
        {5, 6.0, 21.0},  // on the edge: nothing moves
        {0, 1.0, 21.0},
    };
    for (const auto &w : widen) {
        SCOPED_TRACE(w.x);
        ASSERT_EQ(session_->focusAt(w.x, 7, true), "");
        EXPECT_EQ(session_->current().nearDepth, w.nearDepth);
        EXPECT_EQ(session_->current().farDepth, w.farDepth);
    }
    EXPECT_EQ(session_->nearPointDepth(), 1.0);
    EXPECT_EQ(session_->farPointDepth(), 21.0);

    // Widening from named objects replaces only the list that must move.
    ASSERT_EQ(session_->focusOn(idOf("Near")), "");
    ASSERT_EQ(session_->focusAt(30, 0, true), "");
    EXPECT_EQ(session_->current().nearName, "Near");
    EXPECT_EQ(session_->current().farDepth, 31.0);

    // One step past the left, right and bottom edges; valid columns are 0 to 47 and valid rows 0
    // to 29.
    for (const auto &[x, y] : {std::pair{-1, 0}, std::pair{WIDTH, 0}, std::pair{0, HEIGHT}})
        EXPECT_NE(session_->focusAt(x, y, false).find("outside the frame"), std::string::npos);
    // This is the pixel makeInputs gives NaN: inside the frame, but with no depth to focus on.
    EXPECT_NE(session_->focusAt(0, HEIGHT - 1, false).find("no surface"), std::string::npos);
}

TEST_F(PreviewSessionTest, AClickTakesTheSurfaceAndFocusOnObjectOffersAFocusArea) {
    // A card at depths 5.1 to 5.2 over a floor at 30.
    PreviewSetup setup = makeSetup(output_);
    // Replaces the reader from makeSetup. Along the card the depth rises by 0.01 a column, small
    // enough to count as one surface, while the floor at 30 is a clear jump. The card covers 11
    // columns by 11 rows.
    setup.readFrame = [](const cli::FrameJob &) {
        cli::FrameInputs inputs = makeInputs();
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
                inputs.depth.depth[static_cast<size_t>(y) * WIDTH + x] =
                    x >= 10 && x <= 20 && y >= 5 && y <= 15 ? 5.1f + 0.01f * (x - 10) : 30.0f;
        return inputs;
    };
    start(std::move(setup));
    // The offer below depends on this blur amount, so it has to be set before the object is
    // chosen.
    ASSERT_EQ(session_->setControl(4, 4), "");
    ASSERT_EQ(session_->focusAt(15, 10, false), "");
    EXPECT_EQ(session_->current().nearDepth, 5.1f);
    // Written as the same float expression the reader uses, so that the comparison can be exact.
    EXPECT_EQ(session_->current().farDepth, 5.1f + 0.01f * 10);
    const cli::preview::ClickedSurface surface = session_->clickedSurface();
    EXPECT_TRUE(surface.valid && !surface.single);
    EXPECT_EQ(surface.range.pixels, 11u * 11u);
    // The fourth argument takes the pixel's own depth in place of the surface's range: column 15
    // gives 5.1 + 0.05.
    ASSERT_EQ(session_->focusAt(15, 10, false, true), "");
    EXPECT_EQ(session_->current().nearDepth, 5.1f + 0.01f * 5);
    EXPECT_EQ(session_->current().farDepth, 5.1f + 0.01f * 5);

    // "Near" lies at depth 5, in front of the card: no pixel stays sharp.
    ASSERT_EQ(session_->focusOn(idOf("Near")), "");
    const cli::preview::FocusAreaOffer offer = session_->offer();
    ASSERT_TRUE(offer.valid);
    EXPECT_EQ(offer.name, "Near");
    // The focus area is still 0, so nothing outside the exact range stays sharp, and the card
    // begins 0.1 behind "Near".
    EXPECT_EQ(offer.sharpPixels, 0u);
    EXPECT_DOUBLE_EQ(offer.within, 0.75);
    // A pixel stays sharp while blur amount * distance / focus area is below 1. At exactly 3 a
    // pixel 0.75 away would reach 1, hence the rounding up. The card's far edge gives 4 * 0.2 /
    // 3.01, about 0.27, while the floor 25 units away stays blurred.
    EXPECT_DOUBLE_EQ(offer.focusArea, 3.01); // 4 * 0.75, rounded up
    EXPECT_EQ(offer.sharpWithOffer, 11u * 11u);
    // Choosing an object drops the surface of the earlier click.
    EXPECT_FALSE(session_->clickedSurface().valid);
    ASSERT_EQ(session_->setControl(3, offer.focusArea), "");
    // Once the offered value is set there is nothing left to offer.
    EXPECT_FALSE(session_->offer().valid);
    // The card is sharp now; what is left to say is that "Near" lies in front of every pixel.
    const std::vector<std::string> warnings = session_->liveReport(session_->current()).warnings;
    // The object fills both the near and the far list, and two warnings result.
    ASSERT_EQ(warnings.size(), 2u);
    for (const std::string &warning : warnings)
        EXPECT_NE(warning.find("\"Near\" lies outside the depth pass's range"), std::string::npos)
            << warning;
}

TEST_F(PreviewSessionTest, LiveWarningsSpeakInTheDepthPassesConvention) {
    // An 8-bit depth map, level 0.2 everywhere: depth 7.4 of 1 to 9, white near.
    const auto writeImage = [](const std::string &path, uint8_t red) {
        cli::image::RgbaImage image{WIDTH, HEIGHT, {}};
        for (int i = 0; i < WIDTH * HEIGHT; ++i)
            image.pixels.insert(image.pixels.end(), {red, red, red, 255});
        const std::vector<uint8_t> bytes =
            cli::image::encodeImage(image, cli::image::ImageFormat::Png, path);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the session reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    };
    writeImage(folder_.file("color.png"), 128);
    // 51 / 255 is level 0.2, and with white near that is depth 9 - 0.2 * 8 = 7.4.
    writeImage(folder_.file("map.png"), 51);
    PreviewSetup setup = makeSetup(output_);
    // Without the synthetic reader the passes come from the files named next. The frame and the
    // request must name the same ones.
    setup.readFrame = nullptr;
    setup.frames.front().colorPath = setup.request.colorPath = folder_.file("color.png");
    setup.frames.front().depthPath = setup.request.depthPath = folder_.file("map.png");
    setup.request.image.depthKind = "map";
    setup.request.image.depthRange = {1, 9};
    // Prepared only after the depth kind and range are set, since it works from those options.
    setup.conventions = cli::prepareImageConventions(setup.request.image);
    start(std::move(setup));
    ASSERT_EQ(session_->focusOn(idOf("Far")), "");
    const std::vector<std::string> warnings = session_->liveReport(session_->current()).warnings;
    ASSERT_FALSE(warnings.empty());
    // The level of depth 20 is (9 - 20) / 8 = -1.375, outside 0 to 1 because the object lies
    // beyond the map's far end.
    EXPECT_NE(warnings.front().find("at depth 20 (map level -1.375), the pass holds map levels "
                                    "from 0.2 to 0.2 (1 is depth 1, 0 is depth 9)"),
              std::string::npos)
        << warnings.front();
}

TEST_F(PreviewSessionTest, CancelKeepsTheInstanceAndOkWritesIntoItThroughTheModule) {
    start();
    ASSERT_EQ(session_->setControl(4, 7), "");
    ASSERT_EQ(session_->focusOn(idOf("Far")), "");
    // Taken before closePanel, so that reopened() waits for the opening that follows the close.
    // The argument of closePanel is true for OK and false for Cancel.
    uint64_t openings = view().openings;
    ASSERT_EQ(session_->closePanel(false), "");
    reopened(openings);
    // Both edits are gone: the blur amount is back at its initial 3 and the near list is empty.
    EXPECT_EQ(session_->current().blurAmount, 3);
    EXPECT_EQ(session_->current().nearItem, 0u);

    // The same edits have to be made again, as Cancel discarded them.
    ASSERT_EQ(session_->setControl(4, 7), "");
    ASSERT_EQ(session_->focusOn(idOf("Far")), "");
    openings = view().openings;
    ASSERT_EQ(session_->closePanel(true), "");
    reopened(openings);
    EXPECT_EQ(session_->current().blurAmount, 7);
    EXPECT_EQ(session_->current().farName, "Far");

    // What the instance holds now, saved through the module's saveInstance.
    const JobStatus saved = session_->save(true);
    ASSERT_EQ(saved.state, JobState::Done) << saved.message;
    std::ifstream file(saved.path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<char> block((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    // Decoded by the harness and not by the session, so the check does not rest on the code under
    // test. focusOn put "Far" in both lists.
    const harness::FilterSettings held = harness::decodeBinaryBlock(block);
    EXPECT_EQ(held.blurAmount, 7);
    EXPECT_EQ(held.nearName, "Far");
    EXPECT_EQ(held.farName, "Far");
}

TEST_F(PreviewSessionTest, RenderThroughTheModuleGivesTheLiveFrame) {
    start();
    ASSERT_EQ(session_->focusAt(10, 3, false), "");
    ASSERT_EQ(session_->focusAt(25, 3, true), "");
    ASSERT_EQ(session_->setControl(3, 6), "");
    ASSERT_EQ(session_->setControl(4, 5), "");
    // Taken from the values still in the panel, before the render closes it; the written file is
    // then compared with this frame.
    const auto live = session_->previewFrame(session_->current());

    ASSERT_TRUE(session_->startRender());
    const JobStatus done = waitRender();
    ASSERT_EQ(done.state, JobState::Done) << done.message;
    EXPECT_EQ(done.permille, 1000);
    const cli::image::RgbaImage written = cli::image::readColor(output_);
    // PNG is lossless, so the bytes must match exactly.
    EXPECT_EQ(written.pixels, live->pixels);
    // The panel is open again with the values that were rendered.
    reopened(0);
    EXPECT_EQ(session_->current().blurAmount, 5);

    // A block that names the clicked points says how to place them again.
    const JobStatus saved = session_->save(false);
    ASSERT_EQ(saved.state, JobState::Done) << saved.message;
    // The file can name the click points but not say where they lie, so the message has to give
    // their depths: 1 + 10 = 11 and 1 + 25 = 26.
    EXPECT_NE(saved.message.find("render it with --near-depth 11 --far-depth 26"),
              std::string::npos)
        << saved.message;
}

TEST_F(PreviewSessionTest, RenderWritesAndShowsTheImageOptionsAsTheRenderCommandWould) {
    const std::string output = folder_.file("out.exr");
    PreviewSetup setup = makeSetup(output);
    const std::string config = std::string(LENSMIST_SAMPLES_DIR) + "/ocio/config.ocio";
    cli::ImageOptions &image = setup.request.image;
    image.depthKind = "inverse";
    image.colorSpace = "Linear x2";
    image.ocioPath = config;
    setup.conventions = cli::prepareImageConventions(image);
    // Copied now because setup is moved into the session below, while the check at the end still
    // needs the colour conversion.
    const cli::ImageConventions conventions = setup.conventions;
    start(std::move(setup));
    const std::vector<std::string> command = session_->renderCommand(session_->current());
    // Every word is followed by a blank, so the expected text can end in one and thereby prove
    // that the config path is a whole word. "Linear x2" is a single argument; its own blank cannot
    // be told from a separator here.
    const std::string text = [&] {
        std::string joined;
        for (const std::string &word : command)
            joined += word + " ";
        return joined;
    }();
    EXPECT_NE(text.find("--depth-kind inverse --colorspace Linear x2 --ocio " + config + " "),
              std::string::npos)
        << text;

    const auto live = session_->previewFrame(session_->current());
    ASSERT_TRUE(session_->startRender());
    const JobStatus done = waitRender();
    ASSERT_EQ(done.state, JobState::Done) << done.message;
    // The OpenEXR result holds the display's bytes turned back into "Linear x2".
    const cli::image::FloatImage back = cli::image::readColorFloat(output);
    const cli::image::FloatImage expected = conventions.color->fromDisplay(*live);
    ASSERT_EQ(back.rgba.size(), expected.rgba.size());
    for (size_t i = 0; i < back.rgba.size(); i += 4) {
        // The colour read back from the OpenEXR file is multiplied by alpha and the expected
        // colour is not, so the factor is applied here. Floating-point conversion on the way calls
        // for a tolerance.
        const float alpha = expected.rgba[i + 3];
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(back.rgba[i + c], expected.rgba[i + c] * alpha, 2e-3f) << i;
    }
}

TEST_F(PreviewSessionTest, ACancelledRenderStopsInTheModuleAndWritesNothing) {
    // A cancel before the write holds however far the pass got.
    start(makeSetup(output_, "", 1000, 2000));
    ASSERT_EQ(session_->setControl(4, 10), "");
    ASSERT_TRUE(session_->startRender());
    EXPECT_FALSE(session_->startRender()) << "one render at a time";
    session_->cancelRender();
    const JobStatus cancelled = waitRender();
    EXPECT_EQ(cancelled.state, JobState::Cancelled) << cancelled.message;
    EXPECT_NE(cancelled.message.find("nothing was written"), std::string::npos)
        << cancelled.message;
    // Nothing may be left at the output path, not even a partial file.
    EXPECT_FALSE(exists(output_));
}

TEST_F(PreviewSessionTest, SettingsAreSavedWhereTheCommandLineSays) {
    // Without a named settings file the output's extension gives way to "-settings.bin" or
    // "-settings.txt". A named file wins over that and serves both formats; with neither path
    // there is nowhere to save.
    const struct {
        const char *output, *named, *binary, *text;
    } cases[] = {
        {"/x/y/frame.png", "", "/x/y/frame-settings.bin", "/x/y/frame-settings.txt"},
        {"frame.png", "", "frame-settings.bin", "frame-settings.txt"},
        {"/x/y/frame.png", "/z/keep.settings", "/z/keep.settings", "/z/keep.settings"},
        {"", "/z/keep.settings", "/z/keep.settings", "/z/keep.settings"},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.output) + " / " + c.named);
        // settingsPath needs no open panel, so these sessions are built without being run.
        const PreviewSession session(makeSetup(c.output, c.named));
        EXPECT_EQ(session.settingsPath(true), c.binary);
        EXPECT_EQ(session.settingsPath(false), c.text);
    }
    // With neither an output nor a settings path, both Render and Save have to refuse.
    start(makeSetup(""));
    EXPECT_FALSE(session_->startRender()) << "no -o: nothing to render into";
    EXPECT_EQ(session_->save(true).state, JobState::Failed);
}

TEST_F(PreviewSessionTest, EachFrameOfASequenceIsShownAndFocusedAtItsOwnTime) {
    PreviewSetup setup = makeSetup(output_, "", WIDTH, HEIGHT, 3);
    // 24 frames a second: 5 at frame 1, one more each frame.
    setup.scene.objects.push_back({"Mover", {{0.0, 0.0, 0.0, 5.0}, {1.0, 0.0, 0.0, 29.0}}});
    // Positions count from 0 while frame numbers start at 1, so position 1 shows frame 2.
    setup.firstShown = 1;
    start(std::move(setup));
    EXPECT_EQ(session_->shown()->job.frame, 2);
    ASSERT_EQ(session_->focusOn(idOf("Mover")), "");
    EXPECT_DOUBLE_EQ(session_->current().nearDepth, 6.0);

    ASSERT_EQ(session_->showFrame(2), "");
    EXPECT_EQ(session_->shown()->job.frame, 3);
    // The focus follows the object without another focusOn: the mover is at 5 + 2 = 7 in frame 3.
    EXPECT_DOUBLE_EQ(session_->current().nearDepth, 7.0);
    // The passes are frame 3's: its depth at column 10 is 11 + 2.
    ASSERT_EQ(session_->focusAt(10, 3, false), "");
    EXPECT_EQ(session_->current().nearDepth, 13.0);
    const auto live = session_->previewFrame(session_->current());

    const std::vector<std::string> line = session_->renderCommand(session_->current());
    const auto frames = std::find(line.begin(), line.end(), "--frames");
    ASSERT_NE(frames, line.end());
    // The command names the shown frame's number, 3, and not its position, 2.
    EXPECT_EQ(*std::next(frames), "3");

    ASSERT_TRUE(session_->startRender());
    const JobStatus done = waitRender();
    ASSERT_EQ(done.state, JobState::Done) << done.message;
    EXPECT_EQ(done.path, output_ + ".3.png");
    EXPECT_EQ(cli::image::readColor(done.path).pixels, live->pixels);
    std::remove(done.path.c_str());

    // The 3 in this message is a position, one past the last of the three frames. The refusal
    // leaves the frame numbered 3 on show.
    EXPECT_NE(session_->showFrame(3).find("no frame 3"), std::string::npos);
    EXPECT_EQ(session_->shown()->job.frame, 3);
}

TEST_F(PreviewSessionTest, FocusDepthsFromTheCommandLinePlaceTheClickPoints) {
    // As the plan hands them on: the points placed in the scene, the settings naming them.
    PreviewSetup setup = makeSetup(output_);
    setup.request.nearDepth = 4.0;
    setup.request.farDepth = 9.0;
    cli::addDepthObject(setup.scene, cli::FAR_DEPTH_OBJECT, 9.0);
    cli::addDepthObject(setup.scene, cli::NEAR_DEPTH_OBJECT, 4.0);
    harness::FilterSettings settings;
    settings.nearName = cli::NEAR_DEPTH_OBJECT;
    settings.farName = cli::FAR_DEPTH_OBJECT;
    settings.focusArea = 2.0;
    settings.blurAmount = 6;
    setup.settings = settings;
    start(std::move(setup));
    // The click points, "Near" and "Far" make four. Had the two points placed above been kept as
    // ordinary objects, there would be six.
    EXPECT_EQ(session_->items().size(), 4u) << "the plan's points give way to the click points";
    const cli::preview::PanelSettings now = session_->current();
    EXPECT_EQ(now.nearDepth, 4.0);
    EXPECT_EQ(now.farDepth, 9.0);
    EXPECT_EQ(now.focusArea, 2.0);
    EXPECT_EQ(now.blurAmount, 6);
    const std::vector<std::string> line = session_->renderCommand(now);
    for (const char *option : {"--near-depth", "--far-depth"})
        EXPECT_NE(std::find(line.begin(), line.end(), option), line.end()) << option;
}

// Save writes as `lensmist settings write` does: a link's target replaced with
// its mode kept, and no file replaced that is not a settings block.
TEST_F(PreviewSessionTest, SaveFollowsTheOutputRules) {
    const std::string target = folder_.file("target.settings");
    const std::string link = folder_.file("link.settings");
    std::remove(target.c_str());
    std::remove(link.c_str());
    // The settings path is the link's name, although no link exists yet: the first saves create a
    // plain file there.
    start(makeSetup(output_, link));
    ASSERT_EQ(session_->save(false).state, JobState::Done); // a new file
    // The binary block replaces the text one just written to the same path, which is allowed
    // because that file is a settings block.
    const JobStatus first = session_->save(true);
    ASSERT_EQ(first.state, JobState::Done) << first.message;
    // The saved block becomes the target and a link takes its old name, so the next save has to go
    // through the link.
    ASSERT_EQ(std::rename(link.c_str(), target.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const JobStatus saved = session_->save(false);
    EXPECT_EQ(saved.state, JobState::Done) << saved.message;
    struct stat info {};
    // lstat looks at the link itself, while the stat below follows it to the target.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link must stay a link";
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // The target held a binary block before, so text here shows that the last save reached it
    // through the link.
    EXPECT_EQ(harness::readSettingsFile(target).mode, IO_TEXT);

    // Cut to nothing and refilled through the target's own name. The temporary stream closes at
    // once, so the save below sees the finished file.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "not a settings block";
    const JobStatus refused = session_->save(true);
    EXPECT_EQ(refused.state, JobState::Failed);
    EXPECT_NE(refused.message.find("it is left alone"), std::string::npos) << refused.message;
    std::ifstream kept(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a settings block");
    std::remove(link.c_str());
    std::remove(target.c_str());
}

} // namespace
