// Frames in flight bounded by memory: a frame waits while its estimate does
// not fit beside those held, and one frame always runs.
#include "cli/render/frame_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace cli_testing {
namespace {

using namespace std::chrono_literals;

TEST(FrameMemory, AFrameWaitsUntilItFitsAndOneAlwaysRuns) {
    cli::FrameMemory memory(100);
    const auto never = [] { return false; };
    ASSERT_TRUE(memory.take(500, never)) << "a frame larger than the budget runs alone";
    std::atomic<bool> second{false};
    std::thread waiting([&] {
        EXPECT_TRUE(memory.take(60, never));
        second = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(second) << "it waits while the first holds the memory";
    memory.give(500);
    waiting.join();
    EXPECT_TRUE(second);
    ASSERT_TRUE(memory.take(40, never)) << "40 fits beside 60";
    std::atomic<bool> stop{false};
    std::thread stopped([&] { EXPECT_FALSE(memory.take(1, [&] { return stop.load(); })); });
    stop = true;
    stopped.join();
}

TEST(FrameMemory, TheBudgetIsPartOfTheMemoryAvailable) {
    EXPECT_GT(cli::memoryForFrames(), 0u);
}

} // namespace
} // namespace cli_testing
