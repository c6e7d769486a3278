// The pass on a 640x480 frame whose every pixel is out of focus, at radius 3
// and 10, beside a minimal loop that makes exactly the same host calls.
#include "minimal_pass.h"

#include "harness/filter_host.h"
#include "harness/frame_buffers.h"
#include "harness/host_error.h"
#include "harness/host_services.h"
#include "harness/module_file.h"
#include "harness/progress_monitor.h"
#include "harness/scene.h"
#include "instance/depth_blur_instance.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t WIDTH = 640;
constexpr int32_t HEIGHT = 480;
constexpr int32_t RADII[] = {3, 10};

// One host, one instance without focus objects and with focus area 0: every
// pixel of depth -1 lies in front of the near depth and takes the full radius.
class BenchHost {
public:
    explicit BenchHost(int32_t width = WIDTH, int32_t height = HEIGHT)
        : module_(harness::defaultModulePath()), host_(module_, services_), frame_(width, height) {
        scene_.attachTo(services_);
        host_.requireHandler();
        instance_ = std::make_unique<harness::FilterInstance>(host_.createInstance());
        settings().focusArea = 0.0;
        uint32_t state = 12345;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                state = state * 1664525u + 1013904223u;
                frame_.setPixel(x, y, static_cast<uint8_t>(state >> 24),
                                static_cast<uint8_t>(state >> 16), static_cast<uint8_t>(state >> 8),
                                255, -1.0f);
            }
    }

    DepthBlurInstance &settings() { return *static_cast<DepthBlurInstance *>(instance_->get()); }
    harness::FrameBuffers &frame() { return frame_; }

    // Both loops see the one access record at the same address, so that they
    // differ in nothing but their own code.
    void runModule(int32_t radius, ProgressMonitor *monitor) {
        settings().blurAmount = radius;
        run(monitor, [&] { host_.handler().processFrame(instance_->get(), &access_); });
    }

    void runMinimal(int32_t radius, ProgressMonitor *monitor) {
        run(monitor, [&] { minimalPass(access_, harness::HostServices::lookupFunction(), radius); });
    }

    const std::vector<std::string> &log() const { return services_.log().entries(); }

private:
    template <typename Pass> void run(ProgressMonitor *monitor, Pass pass) {
        services_.log().clear();
        harness::ScopedCurrentHost host(services_);
        harness::ScopedCurrentFrame current(frame_);
        access_ = frame_.access(0.0, 0.0, monitor);
        pass();
    }

    harness::ModuleFile module_;
    harness::HostServices services_;
    harness::Scene scene_;
    harness::FilterHost host_;
    std::unique_ptr<harness::FilterInstance> instance_;
    harness::FrameBuffers frame_;
    FrameBufferAccess access_{};
};

BenchHost &benchHost() {
    static BenchHost host;
    return host;
}

bool sameCalls(const std::vector<harness::FrameBuffers::Call> &a,
               const std::vector<harness::FrameBuffers::Call> &b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto &x, const auto &y) {
               return x.kind == y.kind && x.a == y.a && x.b == y.b;
           });
}

// The minimal loop must make the module's host calls exactly: every frame call
// in order on a small frame, and the same counts on the benchmark's frame.
bool minimalMatchesModule() {
    for (int32_t radius : RADII) {
        BenchHost small(37, 29);
        small.frame().setTracing(true);
        harness::ProgressRecorder moduleProgress;
        small.runModule(radius, moduleProgress.monitor());
        const auto moduleTrace = small.frame().trace();
        const auto moduleLog = small.log();
        small.frame().clearTrace();
        harness::ProgressRecorder minimalProgress;
        small.runMinimal(radius, minimalProgress.monitor());
        if (!sameCalls(moduleTrace, small.frame().trace()) || moduleLog != small.log() ||
            moduleProgress.steps != minimalProgress.steps ||
            moduleProgress.announcedTotal != minimalProgress.announcedTotal ||
            moduleProgress.doneCalls != minimalProgress.doneCalls) {
            std::fprintf(stderr, "radius %d: the minimal loop's host calls differ\n", radius);
            return false;
        }

        BenchHost &full = benchHost();
        full.frame().resetCounters();
        full.runModule(radius, nullptr);
        const harness::FrameBuffers::Counters a = full.frame().counters();
        full.frame().resetCounters();
        full.runMinimal(radius, nullptr);
        const harness::FrameBuffers::Counters b = full.frame().counters();
        if (a.byteLine != b.byteLine || a.floatLine != b.floatLine || a.putRGB != b.putRGB ||
            a.putAlpha != b.putAlpha || a.badRequests != 0 || b.badRequests != 0) {
            std::fprintf(stderr, "radius %d: the minimal loop's call counts differ\n", radius);
            return false;
        }
        std::printf("radius %d: %llu byteLine calls a frame, the same in both loops\n", radius,
                    static_cast<unsigned long long>(a.byteLine));
    }
    return true;
}

uint64_t samplesPerFrame(int32_t radius) {
    BenchHost &host = benchHost();
    host.frame().resetCounters();
    host.runModule(radius, nullptr);
    return host.frame().counters().byteLine - 4u * HEIGHT; // less the rows' own fetches
}

void runPass(benchmark::State &state, bool module) {
    const auto radius = static_cast<int32_t>(state.range(0));
    const uint64_t samples = samplesPerFrame(radius);
    BenchHost &host = benchHost();
    harness::ProgressRecorder progress;
    for (auto _ : state) {
        if (module)
            host.runModule(radius, progress.monitor());
        else
            host.runMinimal(radius, progress.monitor());
        benchmark::DoNotOptimize(host.frame().output(BUF_RED).data());
        benchmark::ClobberMemory();
    }
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate);
}

// The console output, and each repetition's CPU time per frame kept by name.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.run_name.function_name + "/" + run.run_name.args].push_back(
                    run.GetAdjustedCPUTime());
    }
    std::map<std::string, std::vector<double>> times;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

} // namespace

int main(int argc, char **argv) {
    // Repetitions of the four benchmarks interleave, so that a change in the
    // machine's load falls on the module and the minimal loop alike; the
    // command line may say otherwise.
    std::vector<char *> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    try {
        if (!minimalMatchesModule())
            return 1;
    } catch (const harness::HostError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    for (int32_t radius : RADII) {
        for (bool module : {true, false})
            benchmark::RegisterBenchmark(module ? "Module" : "Minimal",
                                         [module](benchmark::State &state) { runPass(state, module); })
                ->Arg(radius)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0)
                ->Repetitions(7);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nmodule / minimal, CPU time per frame (median and best of the repetitions):\n");
    for (int32_t radius : RADII) {
        const std::string arg = "/" + std::to_string(radius);
        const auto module = reporter.times.find("Module" + arg);
        const auto minimal = reporter.times.find("Minimal" + arg);
        if (module == reporter.times.end() || minimal == reporter.times.end())
            continue;
        const double best = *std::min_element(module->second.begin(), module->second.end()) /
                            *std::min_element(minimal->second.begin(), minimal->second.end());
        std::printf("  radius %2d: median %.3f, best %.3f\n", radius,
                    median(module->second) / median(minimal->second), best);
    }
    return 0;
}
