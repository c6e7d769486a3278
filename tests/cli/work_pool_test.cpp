// The work pool: every part runs once whatever the number of helpers, nested
// calls finish, a part's exception comes back to the caller, with no helpers
// everything runs on the calling thread, and ended helpers leave.
#include "cli/base/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace cli_testing {
namespace {

class WorkPool : public ::testing::Test {
protected:
    void TearDown() override { cli::setWorkHelpers(-1); }
};

TEST_F(WorkPool, RunsEveryPartOnceAtAnyNumberOfHelpers) {
    for (int helpers : {0, 1, 3, 14}) {
        cli::setWorkHelpers(helpers);
        EXPECT_EQ(cli::workThreads(), helpers + 1);
        for (size_t parts : {0u, 1u, 2u, 257u}) {
            std::vector<std::atomic<int>> runs(parts);
            cli::runParts(parts, [&](size_t part) { ++runs[part]; });
            for (size_t part = 0; part < parts; ++part)
                EXPECT_EQ(runs[part].load(), 1) << helpers << " helpers, part " << part;
        }
    }
}

TEST_F(WorkPool, NestedCallsFinishEvenWhenEveryHelperIsBusy) {
    for (int helpers : {1, 2, 5}) {
        cli::setWorkHelpers(helpers);
        std::atomic<int> inner{0};
        cli::runParts(helpers + 3, [&](size_t) {
            cli::runParts(9, [&](size_t) { cli::runParts(2, [&](size_t) { ++inner; }); });
        });
        EXPECT_EQ(inner.load(), (helpers + 3) * 9 * 2) << helpers << " helpers";
    }
}

TEST_F(WorkPool, AFailingPartIsRethrownOnceAllHaveRun) {
    for (int helpers : {0, 4}) {
        cli::setWorkHelpers(helpers);
        std::atomic<int> finished{0};
        EXPECT_THROW(cli::runParts(50,
                                   [&](size_t part) {
                                       if (part == 7)
                                           throw std::runtime_error("part 7");
                                       ++finished;
                                   }),
                     std::runtime_error);
        EXPECT_EQ(finished.load(), 49) << helpers << " helpers";
    }
}

TEST_F(WorkPool, WithoutHelpersEverythingRunsOnTheCallingThread) {
    cli::setWorkHelpers(0);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    const auto note = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
    };
    cli::runParts(64, [&](size_t) { note(); });
    cli::postWork(note);
    std::function<void()> task = note;
    EXPECT_FALSE(cli::postWorkIfIdle(task)) << "no helper waits";
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_FALSE(cli::onWorkHelper());
}

TEST_F(WorkPool, PostedWorkRunsOnAHelper) {
    cli::setWorkHelpers(6);
    cli::runParts(6, [](size_t) {}); // the helpers started and waiting
    cli::setWorkHelpers(2);          // four of them sleep on
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false, onHelper = false;
    cli::postWork([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ran = true;
        onHelper = cli::onWorkHelper();
        done.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return ran; }));
    EXPECT_TRUE(onHelper);
}

// A task handed on only to a helper with nothing to do: never queued behind
// the work of the one that asks (the OpenEXR reader waits for its tasks).
TEST_F(WorkPool, WorkGoesOnlyToAnIdleHelper) {
    cli::setWorkHelpers(1);
    cli::runParts(2, [](size_t) {}); // the helper started
    std::mutex mutex;
    std::condition_variable done;
    int answers = 0;
    bool handedOn = true;
    cli::postWork([&] {
        std::function<void()> task = [] {};
        const bool taken = cli::postWorkIfIdle(task); // the only helper is this one
        std::lock_guard<std::mutex> lock(mutex);
        handedOn = taken;
        ++answers;
        done.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return answers == 1; }));
    EXPECT_FALSE(handedOn);
}

size_t threadsOfThisProcess() {
    size_t count = 0;
    for ([[maybe_unused]] const auto &entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Ended helpers first finish what they were given, then leave (their threads
// end); later work starts new ones. Asked from a helper, it does nothing.
TEST_F(WorkPool, EndedHelpersFinishTheirWorkLeaveAndAreReplaced) {
    cli::endWorkHelpers();
    const size_t before = threadsOfThisProcess();
    cli::setWorkHelpers(3);
    cli::runParts(8, [](size_t) {}); // the helpers started
    EXPECT_EQ(threadsOfThisProcess(), before + 3);

    std::atomic<bool> posted{false}, fromHelper{false};
    cli::postWork([&] {
        cli::endWorkHelpers(); // on a helper: nothing
        fromHelper = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        posted = true;
    });
    cli::endWorkHelpers();
    EXPECT_TRUE(fromHelper.load());
    EXPECT_TRUE(posted.load());
    EXPECT_EQ(threadsOfThisProcess(), before);

    std::mutex mutex;
    std::set<std::thread::id> helpers;
    cli::runParts(64, [&](size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (cli::onWorkHelper()) {
            std::lock_guard<std::mutex> lock(mutex);
            helpers.insert(std::this_thread::get_id());
        }
    });
    EXPECT_FALSE(helpers.empty());
    EXPECT_EQ(threadsOfThisProcess(), before + 3);
    cli::endWorkHelpers();
}

} // namespace
} // namespace cli_testing
