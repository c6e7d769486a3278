// The lensmist tool's render on the bundled samples, in this process with the
// tool's own code: the 12-frame sequence at -j 1 and -j 4 (the speed-up), and
// the still with the time spent decoding and encoding as a share of the pass.
//
// Usage: cli_bench [RUNS]   (default 3; the best run of each kind counts)
#include "cli/base/console.h"
#include "cli/render/render_command.h"
#include "harness/module_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

std::string samples(const std::string &relative) {
    return std::string(LENSMIST_SAMPLES_DIR) + "/" + relative;
}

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

cli::RenderReport best(const cli::RenderRequest &request, int runs, cli::Console &console) {
    cli::RenderReport fastest;
    for (int i = 0; i < runs; ++i) {
        const cli::RenderReport report = cli::runRender(request, console, false);
        if (i == 0 || report.wallSeconds < fastest.wallSeconds)
            fastest = report;
    }
    return fastest;
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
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
        const double overhead = frame.times.decode + frame.times.encode;
        std::printf("still, 640 x 480:  decode %.1f ms   pass %.1f ms   encode %.1f ms   "
                    "tool overhead %.1f%% of the pass (target below 10%%)\n",
                    frame.times.decode * 1e3, frame.times.pass * 1e3, frame.times.encode * 1e3,
                    100.0 * overhead / frame.times.pass);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cli_bench: %s\n", error.what());
        std::filesystem::remove_all(folder);
        return 1;
    }
    std::filesystem::remove_all(folder);
    return 0;
}
