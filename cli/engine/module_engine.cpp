/*
 * Runs the module over a frame in parallel bands of rows. The constructor builds one unit per
 * band, each with its own host, scene and instance under the same settings. A render prices the
 * rows, cuts them into bands of similar cost, copies each band with the rows its boxes reach into
 * its own buffers, and gives each band a thread. Meanwhile the calling thread polls for stop
 * requests and reports progress; after joining the threads it puts the kept rows together. Bands
 * share only the stop flag and the count of those still running.
 */
#include "cli/engine/module_engine.h"

#include "cli/engine/focus_map.h"
#include "cli/scene/focus_probe.h"
#include "cli/engine/fetch_count.h"
#include "harness/host_error.h"
#include "harness/progress_monitor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;
// The longest wait between two looks at the observer, so a stop request may go unseen for about
// this long.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(50);
// Above this many samples in its largest band, a pass is worth timing beforehand.
constexpr uint64_t CALIBRATION_THRESHOLD = 1000000000;

// Rows a box can reach above or below its own: blurAmount, twice that with
// fields; a radius of 0 or less reaches none.
int64_t reachOf(int32_t blurAmount, bool fields) {
    // A negative amount must not give a negative reach, which would put a band's top below its
    // first kept row. With fields a box steps over every other row, so a radius of 10 spans 20
    // frame rows.
    return std::max<int64_t>(blurAmount, 0) * (fields ? 2 : 1);
}

// The band's sub-frame as the host's frame buffers: its rows of the frame,
// with NaN depths outside the kept rows, so that the module only copies them.
void fillSubFrame(const cli::image::RgbaImage &color, const cli::image::DepthImage &depth,
                  const Band &band, harness::FrameBuffers &frame) {
    const size_t width = static_cast<size_t>(color.width);
    std::vector<uint8_t> *planes[4] = {&frame.input(BUF_RED), &frame.input(BUF_GREEN),
                                       &frame.input(BUF_BLUE), &frame.input(BUF_ALPHA)};
    std::vector<float> &depthPlane = frame.depth();
    for (int y = band.top; y < band.bottom; ++y) {
        // Buffer rows count from the band's top: frame row 30 of a band with top 20 lands in row
        // 10.
        const size_t row = static_cast<size_t>(y - band.top) * width;
        const uint8_t *source = color.pixels.data() + static_cast<size_t>(y) * width * 4;
        for (size_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                (*planes[c])[row + x] = source[x * 4 + c];
        float *depthRow = depthPlane.data() + row;
        if (y >= band.keepBegin && y < band.keepEnd)
            std::copy_n(depth.depth.data() + static_cast<size_t>(y) * width, width, depthRow);
        else
            std::fill_n(depthRow, width, std::numeric_limits<float>::quiet_NaN());
    }
}

// The way back from fillSubFrame: planes are interleaved again and rows return to their place in
// the frame. Only kept rows are copied, and since the bands' kept ranges meet without overlapping,
// each result pixel is written once.
void keepRows(const harness::FrameBuffers &frame, const Band &band, cli::image::RgbaImage &result) {
    const size_t width = static_cast<size_t>(frame.width());
    const std::vector<uint8_t> *planes[4] = {&frame.output(BUF_RED), &frame.output(BUF_GREEN),
                                             &frame.output(BUF_BLUE), &frame.output(BUF_ALPHA)};
    for (int y = band.keepBegin; y < band.keepEnd; ++y) {
        const size_t row = static_cast<size_t>(y - band.top) * width;
        uint8_t *target = result.pixels.data() + static_cast<size_t>(y) * width * 4;
        for (size_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                target[x * 4 + c] = (*planes[c])[row + x];
    }
}

} // namespace

// Even split by row count. Ten rows in 3 bands keep [0, 3), [3, 6) and [6, 10); with a reach of 2
// the middle band spans rows 1 to 8, the end excluded. There are never more bands than rows,
// except that an empty frame still gets one empty band.
std::vector<Band> planBands(int height, int bands, int32_t blurAmount, bool fields) {
    const int64_t count = std::max<int64_t>(1, std::min<int64_t>(bands, std::max(height, 1)));
    const int64_t reach = reachOf(blurAmount, fields);
    std::vector<Band> plan;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t begin = height * i / count, end = height * (i + 1) / count;
        plan.push_back({static_cast<int>(std::max<int64_t>(0, begin - reach)),
                        static_cast<int>(begin), static_cast<int>(end),
                        static_cast<int>(std::min<int64_t>(height, end + reach))});
    }
    return plan;
}

// Splits by cost instead of row count, using prefix sums. Costs 1, 1, 1, 9 in 2 bands have a goal
// of 6; the first boundary to reach it is 4 (sum 12), but boundary 3 (sum 3) is nearer, so the
// bands keep [0, 3) and [3, 4).
std::vector<Band> planBands(const std::vector<uint64_t> &rowCost, int bands, int32_t blurAmount,
                            bool fields) {
    const int64_t height = static_cast<int64_t>(rowCost.size());
    const int64_t count =
        std::max<int64_t>(1, std::min<int64_t>(bands, std::max<int64_t>(height, 1)));
    const int64_t reach = reachOf(blurAmount, fields);
    std::vector<uint64_t> prefix(rowCost.size() + 1, 0);
    for (size_t y = 0; y < rowCost.size(); ++y)
        prefix[y + 1] = prefix[y] + rowCost[y];
    const long double total = static_cast<long double>(prefix.back());
    std::vector<Band> plan;
    int64_t begin = 0;
    for (int64_t i = 0; i < count; ++i) {
        int64_t end = height;
        if (i + 1 < count) {
            // The row boundary nearest to i + 1 shares of the cost, leaving
            // at least one row to each band.
            const long double goal = total * static_cast<long double>(i + 1) / count;
            end = std::lower_bound(prefix.begin() + begin + 1, prefix.end(), goal,
                                   [](uint64_t cost, long double g) {
                                       return static_cast<long double>(cost) < g;
                                   }) -
                  prefix.begin();
            // The search stops at the first boundary at or past the goal; the one before it wins
            // if strictly nearer. The min keeps the index within prefix should the search run off
            // its end.
            if (end > begin + 1 &&
                goal - static_cast<long double>(prefix[end - 1]) <
                    static_cast<long double>(prefix[std::min(end, height)]) - goal)
                --end;
            // Each band gets at least one row, and one is held back for each band still to come.
            // The earlier clamps ensure that the lower limit never passes the upper.
            end = std::clamp(end, begin + 1, height - (count - 1 - i));
        }
        plan.push_back({static_cast<int>(std::max<int64_t>(0, begin - reach)),
                        static_cast<int>(begin), static_cast<int>(end),
                        static_cast<int>(std::min<int64_t>(height, end + reach))});
        begin = end;
    }
    return plan;
}

// One band's private copy of everything the module works with. Member order matters: services
// exist before the host that is given them, and the instance is destroyed before the host that
// created it.
struct ModuleEngine::Unit {
    harness::HostServices services;
    harness::Scene scene;
    harness::FilterHost host;
    std::optional<harness::FilterInstance> instance;

    Unit(const harness::ModuleFile &module, const SceneDescription &description)
        : host(module, services) {
        // The scene is attached before the instance is created, so it is already on offer then.
        // The instance is optional because it can only be made after these steps.
        buildScene(description, scene);
        scene.attachTo(services);
        host.requireHandler();
        instance.emplace(host.createInstance());
    }
};

// At least one unit is made even for a band count of 0 or less, as the rest of the class relies on
// units_[0]. The settings kept for planning are read back from the first instance, so the focus
// rule follows what the module holds, not what was asked for.
ModuleEngine::ModuleEngine(const harness::ModuleFile &module, const SceneDescription &scene,
                           const harness::FilterSettings &settings, int bands)
    : fields_(scene.fields) {
    for (int i = 0; i < std::max(bands, 1); ++i) {
        units_.push_back(std::make_unique<Unit>(module, scene));
        Unit &unit = *units_.back();
        harness::applySettings(unit.host, unit.instance->get(), settings);
    }
    held_ = harness::readInstanceSettings(units_[0]->host, units_[0]->instance->get());
}

ModuleEngine::~ModuleEngine() = default;

// These belong to the first unit, whose services also supply the focus rule in render. The other
// units have their own.
harness::HostServices &ModuleEngine::services() {
    return units_[0]->services;
}

// The depth pass must have the color's dimensions, as both are indexed with the color's width.
// Observer callbacks run on the calling thread, and each may be left empty.
ModulePassResult ModuleEngine::render(const cli::image::RgbaImage &color,
                                      const cli::image::DepthImage &depth, double startTime,
                                      double endTime, const PassObserver &observer) {
    const FocusRule rule = frameFocusRule(held_, startTime, endTime, services());
    // A row costs its samples, and each pixel's copy about a sample per color.
    std::vector<uint64_t> rowCost = rowFetches(depth, rule, fields_);
    for (uint64_t &cost : rowCost)
        cost += 3 * static_cast<uint64_t>(color.width);
    const std::vector<Band> plan = planBands(rowCost, bands(), held_.blurAmount, fields_);

    uint64_t totalFetches = 0;
    std::vector<uint64_t> bandFetches;
    for (const Band &band : plan) {
        // Counts whole sub-frames, border rows included, so with several bands the total can
        // exceed that of a single pass over the frame.
        bandFetches.push_back(subFrameFetches(depth, rule, fields_, band.top, band.keepBegin,
                                              band.keepEnd, band.bottom));
        totalFetches += bandFetches.back();
    }
    if (observer.started) {
        // A value of -1 means no estimate. Otherwise the costliest band sets the time, as the
        // bands run side by side: 2,000,000,000 fetches at 5 ns make 10 seconds.
        double expected = -1.0;
        if (totalFetches > CALIBRATION_THRESHOLD) {
            const uint64_t slowest = *std::max_element(bandFetches.begin(), bandFetches.end());
            expected = static_cast<double>(slowest) * nanosecondsPerFetch() * 1e-9;
        }
        observer.started(totalFetches, expected);
    }

    std::vector<std::unique_ptr<harness::FrameBuffers>> frames;
    for (const Band &band : plan) {
        frames.push_back(
            std::make_unique<harness::FrameBuffers>(color.width, band.bottom - band.top));
        fillSubFrame(color, depth, band, *frames.back());
    }

    std::atomic<bool> stop{false};
    std::mutex runningMutex;
    std::condition_variable finished;
    size_t running = plan.size();
    // One slot per band, so threads write without a lock and the slots are read after the join.
    // The flags are char because vector<bool> packs neighbours into shared bytes, where such
    // writes would race.
    std::vector<std::exception_ptr> failures(plan.size());
    std::vector<char> stopped(plan.size(), 0);
    auto runBand = [&](size_t i) {
        // An exception leaving a thread's function would end the process, so it is stored for the
        // calling thread, and the flag tells the other bands to give up at their next step.
        try {
            harness::ProgressRecorder recorder;
            recorder.onStep = [&](int64_t, int32_t) { return stop.load(); };
            units_[i]->host.processFrame(units_[i]->instance->get(), *frames[i], startTime, endTime,
                                         recorder.monitor());
            stopped[i] = recorder.stopRequested;
        } catch (...) {
            failures[i] = std::current_exception();
            stop = true;
        }
        // Outside the try, so a failed band is counted off too; otherwise the calling thread would
        // wait forever.
        std::lock_guard<std::mutex> lock(runningMutex);
        if (--running == 0)
            finished.notify_all();
    };

    // A band the system gives no thread for fails the pass; the bands
    // already running are stopped and waited for.
    std::vector<std::thread> threads;
    for (size_t i = 0; i < plan.size(); ++i) {
        try {
            threads.emplace_back(runBand, i);
        } catch (const std::system_error &) {
            failures[i] = std::current_exception();
            stop = true;
            std::lock_guard<std::mutex> lock(runningMutex);
            // Band i and those after it will never run to count themselves off. With 4 bands and a
            // failure at i = 2, two are taken away and bands 0 and 1 are still awaited.
            running -= plan.size() - i;
            if (running == 0)
                finished.notify_all();
            break;
        }
    }
    auto fetchesSoFar = [&] {
        uint64_t done = 0;
        for (const auto &frame : frames)
            done += frame->publishedFetches();
        return done;
    };
    for (;;) {
        {
            // The lock ends with this block, so bands can finish while the observer's callbacks
            // run.
            std::unique_lock<std::mutex> lock(runningMutex);
            if (finished.wait_for(lock, POLL_INTERVAL, [&] { return running == 0; }))
                break;
        }
        // The flag is never cleared, and the loop goes on until the bands have actually ended.
        if (observer.shouldStop && observer.shouldStop())
            stop = true;
        if (observer.progressed)
            observer.progressed(std::min(fetchesSoFar(), totalFetches));
    }
    // A band counts itself off just before its function returns, so the join is still needed: the
    // threads use this call's locals, and destroying an unjoined thread ends the process.
    for (std::thread &thread : threads)
        thread.join();
    // The failure of the lowest band is the one thrown, and it takes precedence over a stop.
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);

    ModulePassResult result;
    result.fetches = fetchesSoFar();
    if (observer.progressed)
        observer.progressed(result.fetches);
    // Taken from the bands' recorders, not the shared flag, so a request that comes after they
    // have all finished does not discard the image. A stopped pass returns its fetch count and an
    // empty image.
    result.stopped = std::find(stopped.begin(), stopped.end(), 1) != stopped.end();
    if (result.stopped)
        return result;
    for (const auto &frame : frames)
        if (frame->counters().badRequests != 0)
            throw harness::HostError("the module asked for a row or pixel outside the frame (" +
                                     std::to_string(frame->counters().badRequests) + " times)");
    result.image.width = color.width;
    result.image.height = color.height;
    result.image.pixels.assign(color.pixels.size(), 0);
    for (size_t i = 0; i < plan.size(); ++i)
        keepRows(*frames[i], plan[i], result.image);
    return result;
}

// Measured once and remembered. It drives the first unit's instance, so it must not run while a
// band does; render calls it before starting its threads.
double ModuleEngine::nanosecondsPerFetch() {
    if (nanosecondsPerFetch_ > 0.0)
        return nanosecondsPerFetch_;
    // Every pixel out of focus (+inf lies behind any far depth) with boxes
    // as large as the frame allows.
    constexpr int SIZE = 40;
    harness::FrameBuffers frame(SIZE, SIZE);
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x)
            frame.setPixel(x, y, static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5),
                           static_cast<uint8_t>(x + y), 255, INFINITY);
    Unit &unit = *units_[0];
    // The best of a few runs: the first also pays for warming the caches.
    double best = 0.0;
    for (int run = 0; run < 3; ++run) {
        const uint64_t before = frame.counters().byteLine;
        const auto started = Clock::now();
        unit.host.processFrame(unit.instance->get(), frame);
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        // The counter runs on across the three runs, hence the difference; at least 1 keeps the
        // division below defined.
        const uint64_t fetches = std::max<uint64_t>(frame.counters().byteLine - before, 1);
        const double nanoseconds = seconds * 1e9 / static_cast<double>(fetches);
        if (run == 0 || nanoseconds < best)
            best = nanoseconds;
    }
    // The floor keeps the stored value above zero, which is how the next call knows that the
    // measurement has been made.
    nanosecondsPerFetch_ = std::max(best, 0.1);
    return nanosecondsPerFetch_;
}

} // namespace cli
