// Frames are written in their order whatever order they finish in, and a
// failed frame keeps every later frame from being written.
#include "tool_runner.h"

#include "cli/output/frame_commits.h"
#include "cli/output/output_target.h"

#include <gtest/gtest.h>

#include <map>

namespace cli_testing {
namespace {

// The tests hand finished or failed frames to commits_, mostly out of order, and then compare the
// folder with names(). outputsOf makes a small image for a frame's path, commits_ decides when it
// may be written, and its callback records in told_ and toldPaths_ which frames were reported and
// with which files.
class FrameCommitsTest : public ::testing::Test {
protected:
    std::string path(size_t index) const {
        return folder_.file("out." + std::to_string(index) + ".png");
    }
    std::vector<cli::PreparedOutput> outputsOf(size_t index) {
        // The target stays in the fixture's map, whose elements keep their place as others are
        // added, so it outlives this call.
        targets_[index] = cli::examineOutput(path(index), "-o", false);
        cli::image::RgbaImage image;
        image.width = 2;
        image.height = 1;
        // Two pixels of four bytes. The last alpha byte is the index, so two frames differ in
        // content: frame 2 ends in 2.
        image.pixels = {1, 2, 3, 255, 4, 5, 6, static_cast<uint8_t>(index)};
        std::vector<cli::PreparedOutput> outputs;
        outputs.emplace_back(targets_[index], image);
        return outputs;
    }
    std::vector<std::string> outputFiles() const { return folder_.entries(); }
    // Compared as a whole list, so the indices must be given in the order of the folder's entries,
    // here ascending.
    std::vector<std::string> names(std::initializer_list<size_t> indices) const {
        std::vector<std::string> list;
        for (size_t index : indices)
            list.push_back("out." + std::to_string(index) + ".png");
        return list;
    }

    TempFolder folder_;
    std::map<size_t, cli::OutputTarget> targets_;
    std::vector<size_t> told_;
    std::map<size_t, std::vector<std::string>> toldPaths_;
    // Declared last because members are destroyed in reverse order: the callback writes to told_
    // and toldPaths_ through this, so they must exist before commits_ and outlive it.
    cli::FrameCommits commits_{5, [this](size_t index, const std::vector<std::string> &paths) {
                                   told_.push_back(index);
                                   toldPaths_[index] = paths;
                               }};
};

TEST_F(FrameCommitsTest, AFrameIsWrittenOnlyAfterEveryEarlierOne) {
    commits_.finished(2, outputsOf(2));
    commits_.finished(1, outputsOf(1));
    EXPECT_EQ(outputFiles().size(), 2u) << "two hidden temporary files, nothing written";
    for (const std::string &name : outputFiles())
        EXPECT_EQ(name[0], '.') << name;
    EXPECT_EQ(commits_.committed(), 0u);

    // The frame both others waited for: this one call writes 0, then 1 and 2, and told_ shows that
    // order.
    commits_.finished(0, outputsOf(0));
    EXPECT_EQ(outputFiles(), names({0, 1, 2}));
    EXPECT_EQ(told_, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(commits_.committed(), 3u);
    EXPECT_FALSE(commits_.failedFrame());
}

TEST_F(FrameCommitsTest, AFailedFrameDropsTheFramesAfterItAndKeepsTheOnesBefore) {
    // Frame 3 has to wait for 1 and 2, while frame 0 has nothing before it and is written at once.
    commits_.finished(3, outputsOf(3));
    commits_.finished(0, outputsOf(0));
    EXPECT_FALSE(commits_.shouldStop(3));
    commits_.failed(2, cli::ToolError(cli::EXIT_INPUT, "bad frame"));
    EXPECT_TRUE(commits_.shouldStop(3));
    EXPECT_FALSE(commits_.shouldStop(1)) << "an earlier frame must still finish";
    EXPECT_EQ(outputFiles(), names({0})) << "frame 3's temporary file is removed";

    // Frame 4 lies after the failed 2 and is dropped though it finished well. Frame 1 lies before
    // it and is still written.
    commits_.finished(4, outputsOf(4));
    commits_.finished(1, outputsOf(1));
    EXPECT_EQ(outputFiles(), names({0, 1}));
    EXPECT_EQ(commits_.committed(), 2u);
    EXPECT_EQ(commits_.failedFrame(), 2u);
    EXPECT_STREQ(commits_.failure()->what(), "bad frame");
    EXPECT_EQ(commits_.dropped(), (std::vector<size_t>{3, 4}));

    // An earlier failure takes the place of a later one.
    commits_.failed(1, cli::ToolError(cli::EXIT_OUTPUT, "earlier"));
    EXPECT_EQ(commits_.failedFrame(), 2u) << "frame 1 is written already";
}

TEST_F(FrameCommitsTest, AFrameThatCannotBeWrittenIsTheFailure) {
    std::vector<cli::PreparedOutput> first = outputsOf(0);
    // The folder is replaced by a file between the check and the write.
    cli_testing::TempFolder other;
    // Another folder, so that it can be broken while frames 0 and 2 keep a usable one.
    targets_[1] = cli::examineOutput(other.file("gone.png"), "-o", false);
    cli::image::RgbaImage image{1, 1, {0, 0, 0, 255}};
    std::vector<cli::PreparedOutput> second;
    second.emplace_back(targets_[1], image);
    const std::string folder = other.path();
    // rmdir takes an empty folder only, so files left by the preparation must go first.
    for (const std::string &name : other.entries())
        std::remove((folder + "/" + name).c_str());
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    // With a plain file at the folder's path, no file below it can be created or renamed into
    // place, whatever the user's permissions.
    writeFileText(folder, "now a file");

    commits_.finished(2, outputsOf(2));
    commits_.finished(1, std::move(second));
    // Frames 2 and 1 have waited so far, so the failure of 1 comes to light within this call,
    // after 0 is written.
    commits_.finished(0, std::move(first));
    EXPECT_EQ(commits_.committed(), 1u);
    EXPECT_EQ(commits_.failedFrame(), 1u);
    EXPECT_EQ(commits_.failure()->code(), cli::EXIT_OUTPUT);
    EXPECT_EQ(outputFiles(), names({0}));
    std::remove(folder.c_str());
}

// A frame's -o is written, then its focus map cannot be: the -o stays, and
// is still reported as written.
TEST_F(FrameCommitsTest, AnOutputWrittenBeforeItsFramesFailedOneIsStillReported) {
    cli_testing::TempFolder other;
    std::vector<cli::PreparedOutput> frame = outputsOf(0);
    // Slot 1 of the map just keeps this target alive; the output belongs to frame 0, as its second
    // one.
    targets_[1] = cli::examineOutput(other.file("map.png"), "--focus-map", false);
    frame.emplace_back(targets_[1], cli::image::RgbaImage{1, 1, {0, 0, 0, 255}});
    const std::string folder = other.path();
    for (const std::string &name : other.entries())
        std::remove((folder + "/" + name).c_str());
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    writeFileText(folder, "now a file");

    commits_.finished(0, std::move(frame));
    EXPECT_EQ(commits_.failedFrame(), 0u);
    EXPECT_EQ(commits_.failure()->code(), cli::EXIT_OUTPUT);
    EXPECT_EQ(outputFiles(), names({0}));
    // The same frame is both the failed one and a reported one, with just the path that was
    // written.
    EXPECT_EQ(told_, std::vector<size_t>{0});
    EXPECT_EQ(toldPaths_[0], std::vector<std::string>{path(0)});
    std::remove(folder.c_str());
}

} // namespace
} // namespace cli_testing
