/*
 * Reads the same two sample images on four threads at once, writes a PNG from each and reads it
 * back, then compares all results with reads made beforehand on one thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "cli/image/image_io.h"
#include "cli/output/atomic_file.h"
#include "image_test_files.h"

namespace image_test {
namespace {

// The tool renders frames in parallel, each thread reading and writing its own files.
TEST(Concurrency, ThreadsReadAndWriteAtOnceWithTheSameResults) {
    TempFolder folder;
    const std::string multiLayer = sampleStill() + "/render-multilayer.exr";
    const std::string color = sampleStill() + "/color.png";
    const auto expected = cli::image::readColorAndDepth(multiLayer);
    const auto expectedPng = cli::image::readColor(color);

    constexpr int kThreads = 4;
    // One int per thread: separate elements can be written without a lock, which the packed bits
    // of std::vector<bool> would not allow.
    std::vector<int> matches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // An exception leaving a thread's function would end the whole program, so it is
            // turned into a failed match.
            try {
                const std::string out = folder.file("out" + std::to_string(t) + ".png");
                const auto both = cli::image::readColorAndDepth(multiLayer);
                const auto png = cli::image::readColor(color);
                cli::output::writePngAtomic(out, both.color);
                const auto back = cli::image::readColor(out);
                matches[size_t(t)] = both.color.pixels == expected.color.pixels &&
                                     both.depth.depth == expected.depth.depth &&
                                     png.pixels == expectedPng.pixels &&
                                     back.pixels == expected.color.pixels;
            } catch (...) {
                matches[size_t(t)] = 0;
            }
        });
    // Joining first makes the threads' writes to matches visible here and their files complete.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(matches, std::vector<int>(kThreads, 1));
    // Exactly the four results remain, so writePngAtomic may leave no temporary file behind.
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"out0.png", "out1.png", "out2.png", "out3.png"}));
}

} // namespace
} // namespace image_test
