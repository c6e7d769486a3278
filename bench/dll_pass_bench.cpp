// The pass of the Windows module under Wine, beside the minimal loop built the
// same way: the frame and radii of pass_bench, timed by the thread's CPU time,
// the module's and the minimal loop's runs interleaved so that a change in the
// machine's load falls on both alike. Google Benchmark has no Windows build
// here; this program needs nothing but the harness.
#include "pass_bench_host.h"

#include "harness/host_error.h"
#include "harness/progress_monitor.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace bench;

// User and kernel time of this thread, in milliseconds.
double threadMilliseconds() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0.0;
    const auto ticks = [](const FILETIME &t) {
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 10000.0; // 100 ns units
}

double millisecondsOf(BenchHost &host, int32_t radius, bool module) {
    harness::ProgressRecorder progress;
    const double start = threadMilliseconds();
    if (module)
        host.runModule(radius, progress.monitor());
    else
        host.runMinimal(radius, progress.monitor());
    return threadMilliseconds() - start;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

} // namespace

// dll_pass_bench [REPETITIONS [RADIUS]]: 15 runs of each loop at each radius
// by default.
int main(int argc, char **argv) {
    int repetitions = 15;
    if (argc > 1)
        repetitions = std::max(1, std::atoi(argv[1]));
    const int32_t onlyRadius = argc > 2 ? std::atoi(argv[2]) : 0;
    try {
        if (!minimalMatchesModule())
            return 1;
        BenchHost &host = benchHost();
        std::printf("\n%d runs of each, %dx%d, every pixel out of focus (CPU ms per frame):\n",
                    repetitions, WIDTH, HEIGHT);
        std::printf("  radius  module median  minimal median   ratio median   ratio best\n");
        for (int32_t radius : RADII) {
            if (onlyRadius != 0 && radius != onlyRadius)
                continue;
            millisecondsOf(host, radius, true); // warm up both
            millisecondsOf(host, radius, false);
            std::vector<double> module;
            std::vector<double> minimal;
            for (int i = 0; i < repetitions; ++i) {
                const bool moduleFirst = i % 2 == 0;
                const double first = millisecondsOf(host, radius, moduleFirst);
                const double second = millisecondsOf(host, radius, !moduleFirst);
                module.push_back(moduleFirst ? first : second);
                minimal.push_back(moduleFirst ? second : first);
            }
            const double best = *std::min_element(module.begin(), module.end()) /
                                *std::min_element(minimal.begin(), minimal.end());
            std::printf("  %6d  %13.1f  %14.1f  %13.3f  %11.3f\n", radius, median(module),
                        median(minimal), median(module) / median(minimal), best);
        }
        std::printf("module / minimal: the target is 1.10 or less\n");
    } catch (const harness::HostError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
