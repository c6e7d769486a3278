// Each input file of a render is opened once, as the kernel's own record of
// opens (inotify) shows.
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>

namespace cli_testing {
namespace {

// Counts the opens of each file in a folder while it lives.
class OpenCounter {
public:
    // The watch covers the files directly in the folder, and counting starts here, so the counter
    // must exist before the tool is started.
    explicit OpenCounter(const std::string &folder) {
        // Non-blocking, so that the read loop in opens() ends when no event is left instead of
        // waiting for another.
        fd_ = inotify_init1(IN_NONBLOCK);
        if (fd_ >= 0)
            inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    }
    ~OpenCounter() {
        if (fd_ >= 0)
            close(fd_);
    }
    // A copy would close the same descriptor a second time.
    OpenCounter(const OpenCounter &) = delete;
    OpenCounter &operator=(const OpenCounter &) = delete;

    bool working() const { return fd_ >= 0; }

    // Adds the waiting events to the counts kept so far, so the result is the total since
    // construction.
    std::map<std::string, int> opens() {
        alignas(inotify_event) char buffer[1 << 16];
        for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // An open of the folder itself, as for listing it, comes without a name and is not
                // counted.
                if (event->len > 0)
                    ++counts_[event->name];
                // Records vary in length: a fixed head, then len bytes of name with its padding.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return counts_;
    }

private:
    int fd_ = -1;
    std::map<std::string, int> counts_;
};

TEST(InputReads, EachFileOfTheSampleSequenceIsOpenedOnce) {
    // A copy of its own: other tests may read the bundled sequence meanwhile.
    TempFolder copy, out;
    const std::string folder = copy.file("sequence");
    std::filesystem::copy(samplesPath("sequence"), folder);
    for (const char *jobs : {"1", "4"}) {
        // Made anew for each job count, and after the copying, so neither the copy's opens nor the
        // first run's are counted.
        OpenCounter counter(folder);
        ASSERT_TRUE(counter.working()) << "inotify: " << errno;
        const ToolResult run =
            runTool({"render", folder + "/color.####.png", folder + "/depth.%04d.exr", "-o",
                     out.file("r.####.png"), "--scene", folder + "/scene.json", "--near", "Crate",
                     "--far", "Ring", "--frames", "1-12", "-q", "-j", jobs});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // One scene, 12 colors and 12 depths make 25 entries with a count of 1. Comparing whole
        // maps also catches a file opened twice, left out or not expected.
        std::map<std::string, int> expected{{"scene.json", 1}};
        for (int frame = 1; frame <= 12; ++frame) {
            char number[8];
            std::snprintf(number, sizeof number, "%04d", frame);
            expected["color." + std::string(number) + ".png"] = 1;
            expected["depth." + std::string(number) + ".exr"] = 1;
        }
        EXPECT_EQ(counter.opens(), expected) << "-j " << jobs;
    }
}

} // namespace
} // namespace cli_testing
