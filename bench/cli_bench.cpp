// The lensmist tool's render on the bundled samples, in this process with the
// tool's own code: the 12-frame sequence at -j 1 and -j 4 (the speed-up), and
// the still with the time spent decoding and encoding as a share of the pass;
// and what flushing each output to the disk costs: 48 frames at 1920 x 1080
// with the direct engine, with and without --no-sync.
//
// Usage: cli_bench [RUNS]   (default 3; the best run of each kind counts)
#include "cli/base/console.h"
#include "cli/image/image_io.h"
#include "cli/output/atomic_file.h"
#include "cli/render/render_command.h"
#include "harness/module_file.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

std::string samples(const std::string &relative) {
    return std::string(LENSMIST_SAMPLES_DIR) + "/" + relative;
}

// Fills in what the sequence and the still have in common. It works on its own copy and runs last
// in both builders, so a value set here replaces one the builder set before.
cli::RenderRequest demoSettings(cli::RenderRequest request) {
    request.nearName = "Monkey";
    request.farName = "Cone";
    request.focusArea = 4.0;
    request.blurAmount = 8;
    request.quiet = true;
    request.modulePath = harness::defaultModulePath();
    return request;
}

cli::RenderRequest sequence(const std::string &folder, int jobs) {
    cli::RenderRequest request;
    request.colorPath = samples("sequence/color.####.png");
    request.depthPath = samples("sequence/depth.####.exr");
    request.scenePath = samples("sequence/scene.json");
    // The job count in the name keeps the outputs of the two timings apart: 4 jobs give
    // sequence-j4.####.png.
    request.outputPath = folder + "/sequence-j" + std::to_string(jobs) + ".####.png";
    request.frames = "1-12";
    request.jobs = jobs;
    return demoSettings(request);
}

cli::RenderRequest still(const std::string &folder) {
    cli::RenderRequest request;
    request.colorPath = samples("still/color.png");
    request.depthPath = samples("still/depth.exr");
    request.scenePath = samples("still/scene.json");
    request.outputPath = folder + "/still.png";
    return demoSettings(request);
}

// Returns the whole report of the run with the least wall time, so its decode, pass and encode
// times belong to that same run rather than being the minimum of each. `runs` must be at least 1,
// which main ensures; with 0 the report stays as constructed.
cli::RenderReport best(const cli::RenderRequest &request, int runs, cli::Console &console) {
    cli::RenderReport fastest;
    for (int i = 0; i < runs; ++i) {
        const cli::RenderReport report = cli::runRender(request, console, false);
        if (i == 0 || report.wallSeconds < fastest.wallSeconds)
            fastest = report;
    }
    return fastest;
}

// The writer of the inputs and the request below both use these, so the frame range asked for
// matches the links made.
constexpr int SYNC_FRAMES = 48;
constexpr int SYNC_WIDTH = 1920;
constexpr int SYNC_HEIGHT = 1080;

// One 1920 x 1080 color and depth pair, linked as frames 1-48.
void writeLargeSequence(const std::filesystem::path &folder) {
    cli::image::RgbaImage color;
    color.width = SYNC_WIDTH;
    color.height = SYNC_HEIGHT;
    // The cast comes first so that the product is formed in size_t: 1920 x 1080 x 4 is 8,294,400
    // bytes.
    color.pixels.resize(size_t(SYNC_WIDTH) * SYNC_HEIGHT * 4);
    std::vector<float> depth(size_t(SYNC_WIDTH) * SYNC_HEIGHT);
    for (int y = 0; y < SYNC_HEIGHT; ++y)
        for (int x = 0; x < SYNC_WIDTH; ++x) {
            const size_t i = size_t(y) * SYNC_WIDTH + size_t(x);
            // Grain over a ramp, so that the PNG is as large as a rendered frame's.
            uint32_t grain = uint32_t(i) * 2654435761u;
            // The low bits of a product depend only on the low bits of its factors, so the high
            // bits are folded down before the channels take five bits each, from bits 0, 8 and 16.
            grain ^= grain >> 15;
            // The channels rise at different rates and wrap at 256. At x = 800, y = 100, channel 1
            // is 200 + 20 plus a grain of 0 to 31, while channel 2 is 300 + 20 plus grain, which
            // wraps to 64 to 95.
            for (int c = 0; c < 3; ++c)
                color.pixels[i * 4 + size_t(c)] =
                    uint8_t((x * (c + 1) / 8 + y / 5 + int((grain >> (c * 8)) & 31)) % 256);
            color.pixels[i * 4 + 3] = 255;
            // Depth runs from 2 at the left edge to just under 22 at the right. The near and far
            // depths of largeSequence, 8 and 12, fall at columns 576 and 960, so there are pixels
            // on both sides of that range.
            depth[i] = 2.0f + 20.0f * float(x) / SYNC_WIDTH;
        }
    cli::output::writeFileAtomic(
        (folder / "color.png").string(),
        cli::image::encodeImage(color, cli::image::ImageFormat::Png, "color.png"));
    Imf::Header header(SYNC_WIDTH, SYNC_HEIGHT);
    header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
    Imf::OutputFile file((folder / "depth.exr").string().c_str(), header);
    Imf::FrameBuffer buffer;
    // The slice points into `depth` without copying it, with strides of 4 bytes a pixel and 7680
    // bytes a row, so the vector must stay alive and unchanged until writePixels returns.
    buffer.insert("Z", Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(depth.data()), sizeof(float),
                                  sizeof(float) * SYNC_WIDTH));
    file.setFrameBuffer(buffer);
    // The EXR is completed when `file` is destroyed at the end of this function, so it may be read
    // only after the return.
    file.writePixels(SYNC_HEIGHT);
    for (int frame = 1; frame <= SYNC_FRAMES; ++frame) {
        char number[8];
        std::snprintf(number, sizeof number, "%04d", frame);
        // The target is relative and resolves from the link's own folder. An existing link makes
        // create_symlink throw, so the folder must be a fresh one.
        std::filesystem::create_symlink("color.png",
                                        folder / ("color." + std::string(number) + ".png"));
        std::filesystem::create_symlink("depth.exr",
                                        folder / ("depth." + std::string(number) + ".exr"));
    }
}

// The two variants differ in the output name and in noSync alone, so the gap between their times
// reflects the flushing. No scene is given: the focus range comes from the two depths.
cli::RenderRequest largeSequence(const std::filesystem::path &folder, bool sync) {
    cli::RenderRequest request;
    request.colorPath = (folder / "color.####.png").string();
    request.depthPath = (folder / "depth.####.exr").string();
    request.outputPath = (folder / (sync ? "synced.####.png" : "unsynced.####.png")).string();
    request.frames = "1-" + std::to_string(SYNC_FRAMES);
    request.engine = "direct";
    request.nearDepth = 8.0;
    request.farDepth = 12.0;
    request.blurAmount = 8;
    request.quiet = true;
    request.noSync = !sync;
    // hardware_concurrency may return 0 when the count is unknown, which becomes 1 job; 16 threads
    // are held to 8 jobs.
    request.jobs = int(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    return request;
}

} // namespace

int main(int argc, char **argv) {
    // atoi gives 0 for text that is not a number, so such an argument means one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // The process id keeps benchmarks running at the same time out of one another's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lensmist-cli-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    cli::Console console;
    try {
        std::printf("lensmist tool benchmark: best of %d runs, %u hardware threads\n", runs,
                    std::thread::hardware_concurrency());

        const cli::RenderReport one = best(sequence(folder.string(), 1), runs, console);
        const cli::RenderReport four = best(sequence(folder.string(), 4), runs, console);
        std::printf("sequence, 12 frames 320 x 240:  -j 1 %.3f s   -j 4 %.3f s   speed-up %.2f "
                    "(target at least 3)\n",
                    one.wallSeconds, four.wallSeconds, one.wallSeconds / four.wallSeconds);

        const cli::RenderReport frame = best(still(folder.string()), runs, console);
        // Decoding and encoding are set against the pass, not the wall time: 3 ms and 2 ms beside
        // a 100 ms pass print as 5.0%.
        const double overhead = frame.times.decode + frame.times.encode;
        std::printf("still, 640 x 480:  decode %.1f ms   pass %.1f ms   encode %.1f ms   "
                    "tool overhead %.1f%% of the pass (target below 10%%)\n",
                    frame.times.decode * 1e3, frame.times.pass * 1e3, frame.times.encode * 1e3,
                    100.0 * overhead / frame.times.pass);

        const std::filesystem::path large = folder / "large";
        std::filesystem::create_directories(large);
        // The inputs are written once, before either timing starts, so making them counts in
        // neither figure.
        writeLargeSequence(large);
        // Kept in a variable because the line printed below also needs its job count.
        const cli::RenderRequest synced = largeSequence(large, true);
        const cli::RenderReport withSync = best(synced, runs, console);
        const cli::RenderReport withoutSync = best(largeSequence(large, false), runs, console);
        // The cost is relative to the unflushed time: 2.2 s against 2.0 s prints 10.0%. Noise can
        // make it negative.
        std::printf("sequence, %d frames %d x %d, direct engine, -j %d:  flushed to the disk "
                    "%.3f s   --no-sync %.3f s   flushing costs %.1f%%\n",
                    SYNC_FRAMES, SYNC_WIDTH, SYNC_HEIGHT, synced.jobs, withSync.wallSeconds,
                    withoutSync.wallSeconds,
                    100.0 * (withSync.wallSeconds - withoutSync.wallSeconds) /
                        withoutSync.wallSeconds);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cli_bench: %s\n", error.what());
        // A failed run leaves through here, so its partial outputs are removed as well.
        std::filesystem::remove_all(folder);
        return 1;
    }
    std::filesystem::remove_all(folder);
    return 0;
}
