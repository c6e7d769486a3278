// The pass on a 640x480 frame whose every pixel is out of focus, at radius 3
// and 10, beside a minimal loop that makes exactly the same host calls.
#include "pass_bench_host.h"

#include "harness/host_error.h"
#include "harness/progress_monitor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace bench;

// Body of both benchmarks; only the branch on module differs. samplesPerFrame runs the module once
// itself, so it is called before the timed loop, and the same sample count serves both variants.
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
        // Makes the output count as used, so the compiler can't drop the writes to it.
        benchmark::DoNotOptimize(host.frame().output(BUF_RED).data());
        benchmark::ClobberMemory();
    }
    // The counter holds one frame's samples; the library multiplies it by the iterations and
    // divides by the time.
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

// The console output, and each repetition's CPU time per frame kept by name.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Aggregate rows such as mean and median are skipped, as are failed runs, leaving one time
        // per repetition under keys like "Module/3", which main looks up.
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.run_name.function_name + "/" + run.run_name.args].push_back(
                    run.GetAdjustedCPUTime());
    }
    std::map<std::string, std::vector<double>> times;
};

// Takes a copy because sorting reorders it. The list must not be empty; main passes only lists
// found in the map, which hold at least one time. Seven values give the fourth, four give the mean
// of the second and third.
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
    // Placed right after the program name, ahead of the user's arguments, so that a later flag of
    // the same name wins. The string must outlive Initialize, which reads it through this pointer.
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    try {
        // Runs before anything is registered: a ratio means something only if both loops make the
        // same host calls.
        if (!minimalMatchesModule())
            return 1;
    } catch (const harness::HostError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    for (int32_t radius : RADII) {
        // The lambda captures module by value because it runs later, in RunSpecifiedBenchmarks,
        // when this loop variable is gone.
        for (bool module : {true, false})
            benchmark::RegisterBenchmark(
                module ? "Module" : "Minimal",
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
        // A filter on the command line can leave out either side; that radius then gets no ratio.
        if (module == reporter.times.end() || minimal == reporter.times.end())
            continue;
        // The two minima are picked independently and may come from different repetitions: 12 ms
        // over 10 ms prints 1.200.
        const double best = *std::min_element(module->second.begin(), module->second.end()) /
                            *std::min_element(minimal->second.begin(), minimal->second.end());
        std::printf("  radius %2d: median %.3f, best %.3f\n", radius,
                    median(module->second) / median(minimal->second), best);
    }
    return 0;
}
