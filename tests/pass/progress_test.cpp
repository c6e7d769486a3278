// The progress protocol: init with height / 10, a step after rows 0, 10, 20...,
// an abort that ends the pass at once, done at the normal end.
#include "event_monitor.h"
#include "pass_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace pass_tests;

namespace {

using Kind = harness::FrameBuffers::CallKind;

// In the reference's terms, with no focus object the sharp range runs from 0 to the largest
// double, so 1 lies inside it and -1 lies one unit short of its near edge.
constexpr float SHARP_DEPTH = 1.0f;
constexpr float BLURRED_DEPTH = -1.0f;

// Builds the tail of an expected event string: at(121, 1) gives " @121/1".
std::string at(size_t frameCalls, size_t logEntries) {
    return " @" + std::to_string(frameCalls) + "/" + std::to_string(logEntries);
}

// Counts the entries equal to exactly 1; an entry with any other value is left out.
size_t writtenPixels(const harness::FrameBuffers &frame) {
    return static_cast<size_t>(std::count(frame.written().begin(), frame.written().end(), 1));
}

} // namespace

TEST(Progress, StepsComeAfterEveryTenthRowAndDoneAtTheEnd) {
    struct Size {
        int32_t width, height;
    };
    // The heights sit around the multiples of ten: 9 rows announce 0 yet step once, 10 announce 1
    // and step once, 11 announce 1 and step twice. Height 0 gives init and done with no step, and
    // width 0 still fetches its rows.
    const Size sizes[] = {{3, 0}, {3, 1}, {3, 9}, {3, 10}, {3, 11}, {3, 25}, {0, 25}, {1, 485}};
    for (const Size &size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        PassHost pass;
        harness::FrameBuffers frame(size.width, size.height);
        fillFrame(frame, 1, 2, 3, 4, SHARP_DEPTH);
        frame.setTracing(true);
        EventMonitor events(frame, pass.services);
        pass.run(frame, events.monitor());

        // Sharp pixels fetch no samples: each row is its five fetches and two puts a pixel.
        const size_t rowCalls = 5 + 2 * static_cast<size_t>(size.width);
        std::vector<std::string> expected = {"init " + std::to_string(size.height / 10) + at(0, 1)};
        // The step for row y comes after that row is finished, hence y + 1 rows of calls: at width
        // 3 a row is 11 calls, so the step for row 10 is expected at 121.
        for (int32_t y = 0; y < size.height; y += 10)
            expected.push_back("step 1" + at((y + 1) * rowCalls, 1));
        expected.push_back("done" + at(size.height * rowCalls, 1));
        EXPECT_EQ(events.events, expected);
        EXPECT_EQ(frame.counters().byteLine, 4u * size.height);
        EXPECT_EQ(frame.counters().floatLine, static_cast<uint64_t>(size.height));
        EXPECT_EQ(writtenPixels(frame), static_cast<size_t>(size.width) * size.height);
    }
}

// The steps fall after rows 0, 10 and 20, so stopping at step 2 leaves rows 0 to 10 written, which
// is 44 pixels of width 4.
TEST(Progress, AStopEndsThePassAtOnce) {
    for (int stopAt : {1, 2, 3}) {
        SCOPED_TRACE("stop at step " + std::to_string(stopAt));
        PassHost pass;
        pass.setBlur(0.0, 2);
        harness::FrameBuffers frame(4, 25);
        fillFrame(frame, 1, 2, 3, 4, BLURRED_DEPTH);
        frame.setTracing(true);
        EventMonitor events(frame, pass.services, stopAt);
        pass.run(frame, events.monitor());

        const int32_t lastRow = (stopAt - 1) * 10;
        // The events are init and the steps up to the stop; a done would make one more.
        ASSERT_EQ(events.events.size(), 1u + stopAt);
        EXPECT_EQ(events.events.back().rfind("step 1 @", 0), 0u) << events.events.back();
        EXPECT_EQ(writtenPixels(frame), 4u * (lastRow + 1));
        const auto &trace = frame.trace();
        ASSERT_FALSE(trace.empty());
        // The last call is the alpha write of the row's last pixel, so the row is complete when
        // the stop takes effect.
        EXPECT_EQ(trace.back().kind, Kind::PutAlpha);
        EXPECT_EQ(trace.back().a, 3);
        EXPECT_EQ(trace.back().b, lastRow);
        // No later row is fetched or written; the last row's boxes reach 2 rows down.
        for (const auto &call : trace) {
            // For ByteLine calls b is the row fetched, for puts it is the pixel's y, so one field
            // serves both limits.
            const int32_t reach = call.kind == Kind::ByteLine ? lastRow + 2 : lastRow;
            EXPECT_LE(call.b, reach) << "call kind " << int(call.kind);
        }
    }
}

TEST(Progress, WithoutAMonitorThePassRunsToTheEnd) {
    PassHost pass;
    pass.setBlur(0.0, 1);
    harness::FrameBuffers frame(4, 25);
    fillFrame(frame, 1, 2, 3, 4, BLURRED_DEPTH);
    pass.run(frame, nullptr);
    EXPECT_EQ(writtenPixels(frame), 100u);
    // As many alpha writes as written pixels means that no pixel had its alpha written twice.
    EXPECT_EQ(frame.counters().putAlpha, 100u);
}
