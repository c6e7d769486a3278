/*
 * Checks that the minimal loop and the module ask the same of the host, and counts the samples
 * behind the benchmark's rate. Both jobs run passes on a BenchHost and read what its frame
 * recorded. Counters and traces carry over from pass to pass, so they are cleared before each pass
 * that is to be measured alone.
 */
#include "pass_bench_host.h"

#include "harness/progress_monitor.h"

#include <algorithm>
#include <cstdio>

namespace bench {

// Built on the first call and kept until the program exits, so callers share its frame and
// counters.
BenchHost &benchHost() {
    static BenchHost host;
    return host;
}

namespace {

bool sameCalls(const std::vector<harness::FrameBuffers::Call> &a,
               const std::vector<harness::FrameBuffers::Call> &b) {
    // Sizes go first: std::equal with three iterators would read past the end of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto &x, const auto &y) {
               return x.kind == y.kind && x.a == y.a && x.b == y.b;
           });
}

} // namespace

// The minimal loop must make the module's host calls exactly: every frame call
// in order on a small frame, and the same counts on the benchmark's frame.
bool minimalMatchesModule() {
    for (int32_t radius : RADII) {
        // At radius 10 the 21-pixel window still fits within 37x29, so the trace covers clipped
        // windows and whole ones, the latter at columns 10 to 26 and rows 10 to 18.
        BenchHost small(37, 29);
        small.frame().setTracing(true);
        harness::ProgressRecorder moduleProgress;
        small.runModule(radius, moduleProgress.monitor());
        const auto moduleTrace = small.frame().trace();
        // A copy, because the next run clears the log before its pass. The trace is not cleared
        // there, hence the explicit clearTrace.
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
    // Each row fetches its four channels once, 1920 calls in all. At radius 3 the remainder is
    // 44876592: 4468 clipped columns times 3348 clipped rows times three channels.
    return host.frame().counters().byteLine - 4u * HEIGHT; // less the rows' own fetches
}

} // namespace bench
