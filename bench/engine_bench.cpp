// The engines on modern frame sizes, beside the cost of reading the inputs and
// writing the result. The inputs are the sample still scaled up (nearest
// neighbour) to 1920 x 1080 and 3840 x 2160, made afresh in a temporary folder;
// focus Monkey .. Cone, focus area 4.
//
// Printed: the module engine at 1 and N bands on one frame (the speed-up and
// its share of N), the direct engine's whole process, its filter step alone on
// all cores and its peak memory at each size, and the reading-and-writing
// floor, each as a ratio to its target or to the floor; then a sequence of
// 1920 x 1080 frames at all cores and at -j 1 beside one frame's time on one
// thread, beside the same frames as one -j 1 process a core, one frame made
// on every thread at once, its encoding alone at once and how much cache-bound
// work slows with every thread busy, and a table of the figures beside their
// targets and beside the bound of the machine's memory bandwidth, measured at
// the start.
//
// Usage: engine_bench [--runs R] [--bands N] [--module-size 640|1920|3840|none]
//                     [--sequence-frames F] | --bandwidth
//   --runs         best of R runs of each timing (default 3)
//   --bands        N for the module engine (default 8)
//   --module-size  the frame the module engine is timed on (default 1920;
//                  its 1-band pass there takes most of a minute)
//   --inputs-only  only write the scaled inputs into FOLDER (for timing the
//                  tool by hand)
//   --sequence-frames  frames of the sequence (default 48; 0 leaves it out)
//   --bandwidth    only print the memory bandwidth, in bytes a second
#include "core_sharing.h"
#include "memory_bandwidth.h"
#include "target_table.h"

#include "cli/render/frame_memory.h"
#include "cli/base/work_pool.h"
#include "cli/engine/direct_engine.h"
#include "cli/engine/focus_map.h"
#include "cli/scene/focus_probe.h"
#include "cli/output/atomic_file.h"
#include "cli/image/png_codec.h"
#include "cli/plan/frame_inputs.h"
#include "cli/scene/scene_file.h"
#include "harness/host_services.h"
#include "harness/scene.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Size {
    int width, height, blur;
};
const Size SIZES[] = {{640, 480, 8}, {1920, 1080, 24}, {3840, 2160, 48}};

constexpr double DIRECT_TARGET_SECONDS = 0.12;     // 3840 x 2160, whole process
constexpr double FILTER_TARGET_BOUNDS = 10.0;      // 3840 x 2160, all cores, times the bound
constexpr double FLOOR_TARGET_SECONDS = 0.3;       // 3840 x 2160, read and write
constexpr double SEQUENCE_EFFICIENCY_TARGET = 0.8; // of one frame's time x frames / cores
constexpr double ONE_JOB_TARGET = 1.05;            // -j 1: times one frame's time x frames
const Size SEQUENCE_SIZE{1920, 1080, 24};

// Bytes of a frame read and written once: color and depth in, color out.
double frameBytes(const Size &size) {
    return 12.0 * size.width * size.height;
}
constexpr double BAND_EFFICIENCY_TARGET = 0.6;
constexpr double MEMORY_TARGET = 2.0; // times the decoded inputs

std::string sample(const std::string &relative) {
    return std::string(LENSMIST_SAMPLES_DIR) + "/" + relative;
}

std::string sizeName(const Size &size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

struct Inputs {
    std::string color, depth;
};

// The still scaled to `size` by nearest neighbour, written as a renderer would.
Inputs makeInputs(const cli::FrameInputs &still, const Size &size,
                  const std::filesystem::path &folder) {
    cli::image::RgbaImage color;
    color.width = size.width;
    color.height = size.height;
    color.pixels.resize(static_cast<size_t>(size.width) * size.height * 4);
    std::vector<float> depth(static_cast<size_t>(size.width) * size.height);
    for (int y = 0; y < size.height; ++y) {
        const int sy = static_cast<int>(static_cast<int64_t>(y) * still.color.height / size.height);
        for (int x = 0; x < size.width; ++x) {
            const int sx =
                static_cast<int>(static_cast<int64_t>(x) * still.color.width / size.width);
            const size_t from = static_cast<size_t>(sy) * still.color.width + sx;
            const size_t to = static_cast<size_t>(y) * size.width + x;
            std::memcpy(&color.pixels[to * 4], &still.color.pixels[from * 4], 4);
            depth[to] = still.depth.depth[from];
        }
    }
    Inputs paths{(folder / ("color-" + sizeName(size) + ".png")).string(),
                 (folder / ("depth-" + sizeName(size) + ".exr")).string()};
    cli::output::writePngAtomic(paths.color, color);
    Imf::Header header(size.width, size.height);
    header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
    Imf::OutputFile file(paths.depth.c_str(), header);
    Imf::FrameBuffer buffer;
    buffer.insert("Z", Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(depth.data()), sizeof(float),
                                  sizeof(float) * size.width));
    file.setFrameBuffer(buffer);
    file.writePixels(size.height);
    return paths;
}

struct ProcessRun {
    double seconds = 0.0;
    long peakKilobytes = 0;
    double userSeconds = 0.0;
    double kernelSeconds = 0.0;
};

double secondsOf(const timeval &time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

// Starts all[0] with the arguments that follow it.
pid_t spawn(std::vector<std::string> all) {
    std::vector<char *> argv;
    for (std::string &argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot run " + all[0]);
    return child;
}

// Runs all[0] with its arguments and waits for it.
ProcessRun spawnAndWait(const std::vector<std::string> &all) {
    const auto started = Clock::now();
    const pid_t child = spawn(all);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        throw std::runtime_error("lost the process of " + all[0]);
    ProcessRun run;
    run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    run.peakKilobytes = usage.ru_maxrss;
    run.userSeconds = secondsOf(usage.ru_utime);
    run.kernelSeconds = secondsOf(usage.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(all[0] + " failed");
    return run;
}

// The lensmist tool as a user runs it, timed from spawn to exit. A child
// started from this process would count this process's own peak memory as its
// own until it starts the tool, so a fresh copy of this program in
// --measure mode starts the tool and reports.
ProcessRun runTool(const std::vector<std::string> &arguments) {
    std::vector<std::string> all{"/proc/self/exe", "--measure", LENSMIST_TOOL_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    char report[] = "/tmp/lensmist-engine-bench-measure-XXXXXX";
    const int descriptor = mkstemp(report);
    if (descriptor < 0)
        throw std::runtime_error("cannot make a temporary file");
    close(descriptor);
    setenv("LENSMIST_BENCH_REPORT", report, 1);
    spawnAndWait(all);
    ProcessRun run;
    std::FILE *file = std::fopen(report, "r");
    const bool read =
        file != nullptr && std::fscanf(file, "%lf %ld %lf %lf", &run.seconds, &run.peakKilobytes,
                                       &run.userSeconds, &run.kernelSeconds) == 4;
    if (file != nullptr)
        std::fclose(file);
    std::remove(report);
    if (!read)
        throw std::runtime_error("the tool's run was not measured");
    return run;
}

// --measure TOOL ARGS...: runs the tool and writes its seconds and peak
// kilobytes to $LENSMIST_BENCH_REPORT.
int measure(int argc, char **argv) {
    const ProcessRun run = spawnAndWait(std::vector<std::string>(argv + 2, argv + argc));
    std::FILE *file = std::fopen(std::getenv("LENSMIST_BENCH_REPORT"), "w");
    if (file == nullptr)
        return 1;
    std::fprintf(file, "%.6f %ld %.6f %.6f\n", run.seconds, run.peakKilobytes, run.userSeconds,
                 run.kernelSeconds);
    return std::fclose(file) == 0 ? 0 : 1;
}

// The rule the tool's render arguments give on the sample scene: near the
// Monkey, far the Cone, focus area 4, at frame time 0.
FocusRule sampleRule(int blur) {
    const cli::SceneDescription scene = cli::loadSceneFile(sample("still/scene.json"));
    harness::HostServices services;
    harness::Scene hostScene;
    cli::buildScene(scene, hostScene);
    hostScene.attachTo(services);
    harness::FilterSettings settings;
    settings.nearName = "Monkey";
    settings.farName = "Cone";
    settings.focusArea = 4.0;
    settings.blurAmount = blur;
    return cli::frameFocusRule(settings, 0.0, 0.0, services);
}

std::vector<std::string> renderArguments(const Inputs &inputs, const Size &size,
                                         const std::string &output) {
    return {"render",
            inputs.color,
            inputs.depth,
            "-o",
            output,
            "--scene",
            sample("still/scene.json"),
            "--near",
            "Monkey",
            "--far",
            "Cone",
            "--focus-area",
            "4",
            "--blur",
            std::to_string(size.blur),
            "--quiet"};
}

// Several runs of the tool started at once, each a process of its own, and
// waited for.
void runProcessesAtOnce(const std::vector<std::vector<std::string>> &runs) {
    std::vector<pid_t> children;
    bool sound = true;
    for (const std::vector<std::string> &arguments : runs) {
        std::vector<std::string> all{LENSMIST_TOOL_PATH};
        all.insert(all.end(), arguments.begin(), arguments.end());
        try {
            children.push_back(spawn(all));
        } catch (const std::runtime_error &) {
            sound = false; // those started are still waited for
            break;
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        sound = waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                WEXITSTATUS(status) == 0 && sound;
    }
    if (!sound)
        throw std::runtime_error("a run of the tool among several at once failed");
}

template <typename Work> double bestSeconds(int runs, const Work &work) {
    double best = 0.0;
    for (int i = 0; i < runs; ++i) {
        const auto started = Clock::now();
        work();
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (i == 0 || seconds < best)
            best = seconds;
    }
    return best;
}

ProcessRun bestRun(int runs, const std::vector<std::string> &arguments) {
    ProcessRun best;
    for (int i = 0; i < runs; ++i) {
        const ProcessRun run = runTool(arguments);
        if (i == 0 || run.seconds < best.seconds)
            best = run;
    }
    return best;
}

struct Options {
    int runs = 3;
    int bands = 8;
    int moduleWidth = 1920;
    std::string inputsOnly; // make the inputs in this folder, time nothing
    int sequenceFrames = 48;
};

Options parseOptions(int argc, char **argv) {
    Options options;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (i + 1 == argc)
            throw std::runtime_error("usage: engine_bench [--runs R] [--bands N] "
                                     "[--module-size 640|1920|3840|none] [--inputs-only FOLDER]");
        const std::string value = argv[i + 1];
        if (name == "--runs")
            options.runs = std::max(1, std::atoi(value.c_str()));
        else if (name == "--bands")
            options.bands = std::max(1, std::atoi(value.c_str()));
        else if (name == "--module-size")
            options.moduleWidth = value == "none" ? 0 : std::atoi(value.c_str());
        else if (name == "--inputs-only")
            options.inputsOnly = value;
        else if (name == "--sequence-frames")
            options.sequenceFrames = std::max(0, std::atoi(value.c_str()));
        else
            throw std::runtime_error("unknown option " + name);
    }
    return options;
}

std::string milliseconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    return text;
}

// A sequence of one frame's inputs under every frame number, at -j all cores
// and -j 1, beside one frame's time on one thread in this process.
void sequenceFigures(const Options &options, const Inputs &inputs, const std::string &output,
                     const std::filesystem::path &folder, double bandwidth,
                     bench::TargetTable &table) {
    const std::filesystem::path frames = folder / "sequence";
    std::filesystem::create_directories(frames);
    const int count = options.sequenceFrames;
    for (int number = 1; number <= count; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "%04d", number);
        std::filesystem::create_symlink(inputs.color, frames / ("c." + std::string(name) + ".png"));
        std::filesystem::create_symlink(inputs.depth, frames / ("d." + std::string(name) + ".exr"));
    }
    Inputs pattern{(frames / "c.####.png").string(), (frames / "d.####.exr").string()};
    std::vector<std::string> arguments =
        renderArguments(pattern, SEQUENCE_SIZE, (frames / "out.####.png").string());
    arguments.insert(arguments.end(), {"--frames", "1-" + std::to_string(count)});

    // The tool on the first frame alone at -j 1, for comparison.
    std::vector<std::string> firstFrame =
        renderArguments(inputs, SEQUENCE_SIZE, (frames / "first.png").string());
    firstFrame.insert(firstFrame.end(), {"-j", "1"});
    std::vector<std::string> single = arguments;
    single.insert(single.end(), {"-j", "1"});

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // The same frames as one -j 1 process a core, all started at once: what
    // frames at once cost on this machine with nothing shared but its caches,
    // its memory and its disk, whatever the tool's own scheduling.
    std::vector<std::vector<std::string>> shares;
    for (unsigned core = 0; core < cores && core < unsigned(count); ++core) {
        const int first = 1 + int(int64_t(count) * core / cores);
        const int last = int(int64_t(count) * (core + 1) / cores);
        if (last < first)
            continue;
        std::vector<std::string> share =
            renderArguments(pattern, SEQUENCE_SIZE, (frames / "share.####.png").string());
        share.insert(share.end(),
                     {"--frames", std::to_string(first) + "-" + std::to_string(last), "-j", "1"});
        shares.push_back(std::move(share));
    }

    // Each figure once a round, the best of the rounds kept: the figures set
    // beside one another are taken over the same minutes, on a machine whose
    // speed may drift over them.
    double oneFrame = 0.0, oneProcess = 0.0, apart = 0.0;
    ProcessRun all, one;
    const auto keepBest = [](double &best, double seconds, int round) {
        if (round == 0 || seconds < best)
            best = seconds;
    };
    // One frame's single-thread time: reading, filtering and writing it on
    // one thread in this process, its memory in use already, kept by the
    // allocator as the tool's render keeps it.
    const FocusRule rule = sampleRule(SEQUENCE_SIZE.blur);
    const auto frameTo = [&](const std::string &path) {
        cli::FrameInputs frame = cli::readFrameInputs(inputs.color, inputs.depth, "");
        cli::output::writePngAtomic(
            path, cli::renderDirect(std::move(frame.color), frame.depth, rule, false, 1));
    };
    const auto loopFrame = [&] { frameTo(output); };
    // The same on every thread at once, each its own frame after one to make
    // its memory its own; and the same frame's PNG encoding alone, in memory.
    const bench::TimedWork frameAtOnce = [&](int thread, const std::function<void()> &together) {
        const std::string path = (frames / ("at-once-" + std::to_string(thread) + ".png")).string();
        frameTo(path);
        together();
        const double seconds = bestSeconds(1, [&] { frameTo(path); });
        std::filesystem::remove(path);
        return seconds;
    };
    const cli::image::RgbaImage result = [&] {
        cli::FrameInputs frame = cli::readFrameInputs(inputs.color, inputs.depth, "");
        return cli::renderDirect(std::move(frame.color), frame.depth, rule, false, 1);
    }();
    const bench::TimedWork encodeAtOnce = [&](int, const std::function<void()> &together) {
        static_cast<void>(cli::image::detail::encodePng(result, "result"));
        together();
        return bestSeconds(
            1, [&] { static_cast<void>(cli::image::detail::encodePng(result, "result")); });
    };
    bench::SharedTimes framesShared, encodingShared;
    const auto keepBestShared = [&](bench::SharedTimes &best, const bench::SharedTimes &times,
                                    int round) {
        keepBest(best.alone, times.alone, round);
        keepBest(best.atOnce, times.atOnce, round);
    };
    for (int round = 0; round < options.runs; ++round) {
        cli::keepFrameMemory();
        cli::setWorkHelpers(0);
        keepBest(oneFrame, bestSeconds(3, loopFrame), round);
        keepBestShared(framesShared, bench::timesAtOnce(int(cores), frameAtOnce, 1), round);
        keepBestShared(encodingShared, bench::timesAtOnce(int(cores), encodeAtOnce, 1), round);
        cli::setWorkHelpers(-1);
        cli::stopKeepingFrameMemory();

        keepBest(oneProcess, runTool(firstFrame).seconds, round);
        const ProcessRun allRun = runTool(arguments);
        if (round == 0 || allRun.seconds < all.seconds)
            all = allRun;
        const ProcessRun oneRun = runTool(single);
        if (round == 0 || oneRun.seconds < one.seconds)
            one = oneRun;
        keepBest(apart, bestSeconds(1, [&] { runProcessesAtOnce(shares); }), round);
    }

    // One thread's time for a frame: the faster of this process's loop and
    // the tool's own frames at -j 1, so that a slow run of either does not
    // make the sequence look efficient.
    const double oneJobFrame = one.seconds / count;
    const double oneThread = std::min(oneFrame, oneJobFrame);
    const double ideal = oneThread * count / cores;
    const double bound = frameBytes(SEQUENCE_SIZE) * count / bandwidth;
    const std::string frameText = std::to_string(count) + " frames " + sizeName(SEQUENCE_SIZE);
    char text[240];
    table.time(frameText + ", all cores", all.seconds, ideal / SEQUENCE_EFFICIENCY_TARGET, bound);
    std::snprintf(text, sizeof text,
                  "%.1f frames a second, %.2f of one thread's time for a frame (%s) x %d / %u "
                  "cores; %.1f cores busy",
                  count / all.seconds, ideal / all.seconds, milliseconds(oneThread).c_str(), count,
                  cores, (all.userSeconds + all.kernelSeconds) / all.seconds);
    table.note(text);
    std::snprintf(text, sizeof text,
                  "one thread's time for a frame: the faster of a loop in this process (%s: "
                  "decoding, filtering and writing it) and the tool's own frames at -j 1 (%s)",
                  milliseconds(oneFrame).c_str(), milliseconds(oneJobFrame).c_str());
    table.note(text);
    std::snprintf(text, sizeof text,
                  "the same frames take %.2f x the CPU time at all cores as at -j 1 (memory and "
                  "cache shared by every core; the start and the exit on one)",
                  (all.userSeconds + all.kernelSeconds) /
                      std::max(1e-9, one.userSeconds + one.kernelSeconds));
    table.note(text);
    std::snprintf(text, sizeof text,
                  "the same frames as %zu -j 1 processes started at once, one a core: %s (%.2f "
                  "of the same ideal): the machine's own cost of frames at once",
                  shares.size(), milliseconds(apart).c_str(), ideal / apart);
    table.note(text);
    std::snprintf(
        text, sizeof text,
        "a frame read, filtered and written on each of %u threads at once in this "
        "process: %s, %.2f x its %s alone: frames made this way reach at most %.2f of the "
        "ideal on this machine",
        cores, milliseconds(framesShared.atOnce).c_str(), framesShared.atOnce / framesShared.alone,
        milliseconds(framesShared.alone).c_str(), oneThread / framesShared.atOnce);
    table.note(text);
    std::snprintf(text, sizeof text,
                  "its PNG encoding alone (in memory, on one thread each): %s alone, %s with %u "
                  "at once (%.2f x)",
                  milliseconds(encodingShared.alone).c_str(),
                  milliseconds(encodingShared.atOnce).c_str(), cores,
                  encodingShared.atOnce / encodingShared.alone);
    table.note(text);
    const bench::SharedTimes loads = bench::cacheLoadTimes(static_cast<int>(cores));
    std::snprintf(text, sizeof text,
                  "a load from a core's own first-level cache: %.2f ns with one thread at work, "
                  "%.2f ns with %u at once (%.2f x): what a thread alone does is slower when "
                  "every thread is busy",
                  loads.alone * 1e9, loads.atOnce * 1e9, cores, loads.atOnce / loads.alone);
    table.note(text);
    table.note("the tool on one frame at -j 1 takes " + milliseconds(oneProcess) +
               " from start to exit");
    table.time(frameText + ", -j 1", one.seconds, ONE_JOB_TARGET * oneFrame * count, bound);
    std::snprintf(text, sizeof text,
                  "%.2f x this process's loop's time for a frame x %d; %.2f cores busy",
                  one.seconds / (oneFrame * count), count,
                  (one.userSeconds + one.kernelSeconds) / one.seconds);
    table.note(text);
}

void run(const Options &options, const std::filesystem::path &folder) {
    std::printf("lensmist engine benchmark: best of %d runs, %u hardware threads\n", options.runs,
                std::thread::hardware_concurrency());
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const double bandwidth = bench::memoryBandwidth(cores);
    std::printf("memory bandwidth %.1f GB/s (a copy on %d threads, bytes read and written)\n",
                bandwidth / 1e9, cores);
    bench::TargetTable table;
    const cli::FrameInputs still =
        cli::readFrameInputs(sample("still/color.png"), sample("still/depth.exr"), "");
    const std::string output = (folder / "out.png").string();

    for (const Size &size : SIZES) {
        const Inputs inputs = makeInputs(still, size, folder);
        const double floor = bestSeconds(options.runs, [&] {
            const cli::FrameInputs frame = cli::readFrameInputs(inputs.color, inputs.depth, "");
            cli::output::writePngAtomic(output, frame.color);
        });

        const double colorRead =
            bestSeconds(options.runs, [&] { cli::image::readColor(inputs.color); });
        const double depthRead =
            bestSeconds(options.runs, [&] { cli::image::readDepth(inputs.depth); });
        const cli::image::RgbaImage picture = cli::image::readColor(inputs.color);
        const double pngWrite =
            bestSeconds(options.runs, [&] { cli::output::writePngAtomic(output, picture); });

        std::vector<std::string> direct = renderArguments(inputs, size, output);
        direct.insert(direct.end(), {"--engine", "direct"});
        const ProcessRun process = bestRun(options.runs, direct);

        cli::FrameInputs frame = cli::readFrameInputs(inputs.color, inputs.depth, "");
        const FocusRule rule = sampleRule(size.blur);
        const double filter = bestSeconds(options.runs, [&] {
            const cli::image::RgbaImage result =
                cli::renderDirect(frame.color, frame.depth, rule, false, 0);
        });

        const double decodedMegabytes =
            static_cast<double>(size.width) * size.height * (4 + 4) / (1024.0 * 1024.0);
        const double peakMegabytes = process.peakKilobytes / 1024.0;
        const bool largest = size.width == 3840;
        std::printf("%s blur %d:\n", sizeName(size).c_str(), size.blur);
        std::printf("  reading and writing alone   %7.3f s", floor);
        if (largest)
            std::printf("   %.2f of the target %.1f s", floor / FLOOR_TARGET_SECONDS,
                        FLOOR_TARGET_SECONDS);
        std::printf("\n    alone: color PNG %.3f s, depth EXR %.3f s, writing the PNG %.3f s",
                    colorRead, depthRead, pngWrite);
        std::printf("\n  direct engine, whole process %7.3f s   %.2f x the floor", process.seconds,
                    process.seconds / floor);
        std::printf("\n  direct filter step, %2u cores %7.3f s   %.2f of the whole process",
                    std::thread::hardware_concurrency(), filter, filter / process.seconds);
        std::printf("\n  direct peak memory          %7.0f MB  %.2f x the decoded inputs "
                    "(%.0f MB; target at most %.0f x)\n",
                    peakMegabytes, peakMegabytes / decodedMegabytes, decodedMegabytes,
                    MEMORY_TARGET);
        if (largest) {
            const double bound = frameBytes(size) / bandwidth;
            const double decode = bestSeconds(
                options.runs, [&] { cli::readFrameInputs(inputs.color, inputs.depth, ""); });
            table.time("3840x2160 filter step, all cores", filter, FILTER_TARGET_BOUNDS * bound,
                       bound);
            table.note("bound: color and depth read and the result written once at the "
                       "measured bandwidth; target 10 x the bound");
            table.time("3840x2160 whole process, direct engine", process.seconds,
                       DIRECT_TARGET_SECONDS, bound);
            table.note("where the time goes: decode " + milliseconds(decode) + ", filter " +
                       milliseconds(filter) + ", encode and write " + milliseconds(pngWrite) +
                       " (each alone in this process); the tool's CPU " +
                       milliseconds(process.userSeconds) + " user, " +
                       milliseconds(process.kernelSeconds) + " kernel");
        }

        if (size.width == options.moduleWidth) {
            std::vector<std::string> one = renderArguments(inputs, size, output);
            one.insert(one.end(), {"--engine", "module", "-j", "1"});
            std::vector<std::string> many = renderArguments(inputs, size, output);
            many.insert(many.end(), {"--engine", "module", "-j", std::to_string(options.bands)});
            const ProcessRun single = bestRun(1, one);
            const ProcessRun banded = bestRun(1, many);
            const double speedUp = single.seconds / banded.seconds;
            std::printf("  module engine, 1 band       %7.3f s   %.1f x the direct engine\n",
                        single.seconds, single.seconds / process.seconds);
            std::printf("  module engine, %2d bands     %7.3f s   speed-up %.2f = %.2f x N "
                        "(target at least %.1f x N)\n",
                        options.bands, banded.seconds, speedUp, speedUp / options.bands,
                        BAND_EFFICIENCY_TARGET);
        }
    }
    if (options.sequenceFrames > 0)
        sequenceFigures(options, makeInputs(still, SEQUENCE_SIZE, folder), output, folder,
                        bandwidth, table);
    table.print("targets, beside the bound of this machine's memory bandwidth:");
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::string(argv[1]) == "--bandwidth") {
        std::printf("%.0f\n", bench::memoryBandwidth(static_cast<int>(
                                  std::max(1u, std::thread::hardware_concurrency()))));
        return 0;
    }
    if (argc > 2 && std::string(argv[1]) == "--measure") {
        try {
            return measure(argc, argv);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "engine_bench: %s\n", error.what());
            return 1;
        }
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("lensmist-engine-bench-" + std::to_string(getpid()));
    int status = 0;
    try {
        const Options options = parseOptions(argc, argv);
        if (!options.inputsOnly.empty()) {
            const cli::FrameInputs still =
                cli::readFrameInputs(sample("still/color.png"), sample("still/depth.exr"), "");
            for (const Size &size : SIZES) {
                const Inputs inputs = makeInputs(still, size, options.inputsOnly);
                std::printf("%s\n%s\n", inputs.color.c_str(), inputs.depth.c_str());
            }
            return 0;
        }
        std::filesystem::create_directories(folder);
        run(options, folder);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "engine_bench: %s\n", error.what());
        status = 1;
    }
    std::filesystem::remove_all(folder);
    return status;
}
