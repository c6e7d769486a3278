// The preview's session without a browser: the module's panel held open for
// the page, the controls' checks, focus clicks, OK and Cancel, Render and Save
// through the module.
#include "cli/image/image_io.h"
#include "cli/preview/preview_session.h"
#include "harness/module_file.h"
#include "harness/settings_file.h"

#include <gtest/gtest.h>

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
using cli::preview::PreviewOptions;
using cli::preview::PreviewSession;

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
            inputs.depth.depth.push_back(static_cast<float>(1 + x));
            for (int c = 0; c < 4; ++c)
                inputs.color.pixels.push_back(
                    static_cast<uint8_t>((x * 37 + y * 11 + c * 70) % 256));
        }
    inputs.depth.depth[static_cast<size_t>(height - 1) * width] =
        std::numeric_limits<float>::quiet_NaN();
    return inputs;
}

cli::SceneDescription makeScene() {
    cli::SceneDescription scene;
    scene.cameras.push_back({"Camera", {{0.0, 0.0, 0.0, 0.0}}});
    scene.objects.push_back({"Near", {{0.0, 0.0, 0.0, 5.0}}});
    scene.objects.push_back({"Far", {{0.0, 0.0, 0.0, 20.0}}});
    return scene;
}

std::string tempPath(const std::string &name) {
    return ::testing::TempDir() + "preview-session-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
}

bool exists(const std::string &path) {
    return std::ifstream(path).good();
}

class PreviewSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        options_.colorPath = "color.png";
        options_.depthPath = "depth.exr";
        options_.outputPath = tempPath("out.png");
        options_.modulePath = harness::defaultModulePath();
        std::remove(options_.outputPath.c_str());
    }

    void start(cli::FrameInputs inputs = makeInputs()) {
        session_ = std::make_unique<PreviewSession>(options_, makeScene(), std::move(inputs));
        runner_ = std::thread([this] { session_->run(); });
        ASSERT_TRUE(session_->panelUser().waitOpen(0, OPEN_WAIT));
    }

    void TearDown() override {
        if (session_) {
            session_->stop();
            runner_.join();
        }
    }

    PanelView view() { return session_->panelUser().view(); }

    ItemId idOf(const std::string &name) {
        for (const cli::preview::ListItem &item : session_->items())
            if (item.name == name)
                return item.id;
        ADD_FAILURE() << "no item " << name;
        return 0;
    }

    JobStatus waitRender() {
        JobStatus status = session_->renderStatus();
        for (int i = 0; i < 200 && status.state == JobState::Running; ++i)
            status = session_->waitRenderChange(status, 100);
        return status;
    }

    void reopened(uint64_t openings) {
        ASSERT_TRUE(session_->panelUser().waitOpen(openings, OPEN_WAIT));
    }

    PreviewOptions options_;
    std::unique_ptr<PreviewSession> session_;
    std::thread runner_;
};

TEST_F(PreviewSessionTest, ThePageSeesTheModulesControlsWithTheInstancesValues) {
    start();
    const PanelView shown = view();
    EXPECT_EQ(shown.title, "Velmoras' Lensmist filter");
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
    EXPECT_EQ(shown.controls[3].words[0], 40);
    EXPECT_EQ(shown.controls[3].words[1], 0);
    EXPECT_EQ(shown.controls[3].words[2], 10);
    EXPECT_EQ(shown.controls[3].intValue, 3);
    EXPECT_EQ(shown.controls[2].floatValue, 0.0);
    // The lists offer the two focus points, then the scene's objects.
    ASSERT_EQ(session_->items().size(), 4u);
    EXPECT_TRUE(session_->items()[0].focusPoint);
    EXPECT_EQ(session_->items()[2].name, "Near");
}

TEST_F(PreviewSessionTest, ControlValuesTheModulesControlsCannotHoldAreRefused) {
    start();
    const ItemId nearId = idOf("Near");
    const double nan = std::numeric_limits<double>::quiet_NaN();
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
        {3, nan, "not a finite number"},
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
    // The float field keeps single precision, as the saved settings do.
    ASSERT_EQ(session_->setControl(3, 0.1), "");
    EXPECT_EQ(session_->current().focusArea, static_cast<double>(0.1f));
    EXPECT_EQ(session_->current().blurAmount, 0);
}

TEST_F(PreviewSessionTest, AClickFocusesAtThePixelsDepthAndShiftClickWidensOutward) {
    start();
    ASSERT_EQ(session_->focusAt(10, 3, false), "");
    EXPECT_EQ(session_->current().nearDepth, 11.0);
    EXPECT_EQ(session_->current().farDepth, 11.0);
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

    for (const auto &[x, y] : {std::pair{-1, 0}, std::pair{WIDTH, 0}, std::pair{0, HEIGHT}})
        EXPECT_NE(session_->focusAt(x, y, false).find("outside the frame"), std::string::npos);
    EXPECT_NE(session_->focusAt(0, HEIGHT - 1, false).find("no surface"), std::string::npos);
}

TEST_F(PreviewSessionTest, CancelKeepsTheInstanceAndOkWritesIntoItThroughTheModule) {
    start();
    ASSERT_EQ(session_->setControl(4, 7), "");
    ASSERT_EQ(session_->focusOn(idOf("Far")), "");
    uint64_t openings = view().openings;
    ASSERT_EQ(session_->closePanel(false), "");
    reopened(openings);
    EXPECT_EQ(session_->current().blurAmount, 3);
    EXPECT_EQ(session_->current().nearItem, 0u);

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
    const std::vector<char> block((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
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
    const auto live = session_->previewFrame(session_->current());

    ASSERT_TRUE(session_->startRender());
    const JobStatus done = waitRender();
    ASSERT_EQ(done.state, JobState::Done) << done.message;
    EXPECT_EQ(done.total, HEIGHT / 10);
    const cli::image::RgbaImage written = cli::image::readColor(options_.outputPath);
    EXPECT_EQ(written.pixels, live->pixels);
    // The panel is open again with the values that were rendered.
    reopened(0);
    EXPECT_EQ(session_->current().blurAmount, 5);

    // A block that names the clicked points says how to place them again.
    const JobStatus saved = session_->save(false);
    ASSERT_EQ(saved.state, JobState::Done) << saved.message;
    EXPECT_NE(saved.message.find("render it with --near-depth 11 --far-depth 26"),
              std::string::npos)
        << saved.message;
}

TEST_F(PreviewSessionTest, ACancelledRenderStopsInTheModuleAndWritesNothing) {
    // Tall enough that the cancel always comes before the pass ends.
    start(makeInputs(1000, 2000));
    ASSERT_EQ(session_->setControl(4, 10), "");
    ASSERT_TRUE(session_->startRender());
    EXPECT_FALSE(session_->startRender()) << "one render at a time";
    session_->cancelRender();
    const JobStatus cancelled = waitRender();
    EXPECT_EQ(cancelled.state, JobState::Cancelled) << cancelled.message;
    EXPECT_GE(cancelled.steps, 1);
    EXPECT_LT(cancelled.steps, cancelled.total);
    EXPECT_FALSE(exists(options_.outputPath));
}

TEST_F(PreviewSessionTest, SettingsAreSavedWhereTheCommandLineSays) {
    const struct {
        const char *output, *named, *binary, *text;
    } cases[] = {
        {"/x/y/frame.png", "", "/x/y/frame-settings.bin", "/x/y/frame-settings.txt"},
        {"frame.png", "", "frame-settings.bin", "frame-settings.txt"},
        {"/x/y/frame.png", "/z/keep.lws", "/z/keep.lws", "/z/keep.lws"},
        {"", "/z/keep.lws", "/z/keep.lws", "/z/keep.lws"},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.output) + " / " + c.named);
        options_.outputPath = c.output;
        options_.settingsOutPath = c.named;
        const PreviewSession session(options_, makeScene(), makeInputs());
        EXPECT_EQ(session.settingsPath(true), c.binary);
        EXPECT_EQ(session.settingsPath(false), c.text);
    }
    options_.outputPath.clear();
    options_.settingsOutPath.clear();
    start();
    EXPECT_FALSE(session_->startRender()) << "no -o: nothing to render into";
    EXPECT_EQ(session_->save(true).state, JobState::Failed);
}

} // namespace
