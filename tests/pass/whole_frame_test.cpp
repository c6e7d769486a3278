// Whole frames from a fixed seed against the reference, with fields off and on.
// The digest of every output byte is shared by the native and the Windows run.
#include "whole_frame_cases.h"

#include "harness/progress_monitor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

using namespace pass_tests;

namespace {

// Returns an empty string when the planes match, so the caller compares with "" and a failure
// prints just the first wrong pixel instead of two whole planes.
std::string firstDifference(const std::vector<uint8_t> &expected,
                            const std::vector<uint8_t> &actual, int32_t width) {
    if (expected.size() != actual.size())
        return "sizes differ";
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != actual[i]) {
            std::ostringstream text;
            // The index is turned back into a position: at width 5, index 12 is pixel (2, 2).
            text << "pixel (" << i % width << ", " << i / width << "): expected "
                 << int(expected[i]) << ", got " << int(actual[i]);
            return text.str();
        }
    return "";
}

// The common part is compared before the lengths, so a missing or extra call is reported where the
// sequences first part, and the lengths matter only if one is a prefix of the other.
std::string firstDifference(const Trace &expected, const Trace &actual) {
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i)
        if (expected[i].kind != actual[i].kind || expected[i].a != actual[i].a ||
            expected[i].b != actual[i].b) {
            std::ostringstream text;
            text << "call " << i << ": expected kind " << int(expected[i].kind) << " ("
                 << expected[i].a << ", " << expected[i].b << "), got kind " << int(actual[i].kind)
                 << " (" << actual[i].a << ", " << actual[i].b << ")";
            return text.str();
        }
    if (expected.size() != actual.size())
        return "expected " + std::to_string(expected.size()) + " calls, got " +
               std::to_string(actual.size());
    return "";
}

} // namespace

// Each case is rendered twice into the same frame, fields off and then on, and both runs enter the
// digest in that order. The reference shows which pixel or call is wrong; the digest ties the
// results to a fixed value.
TEST(WholeFrames, MatchTheReferenceWithFieldsOffAndOn) {
    WholeFrameCases cases;
    Digest digest;
    for (int frameCase = 0; frameCase < WHOLE_FRAME_COUNT; ++frameCase) {
        WholeFrameCase wholeFrame = cases.next();
        harness::FrameBuffers &frame = *wholeFrame.frame;
        const int32_t width = frame.width();
        const int32_t height = frame.height();
        for (bool fields : {false, true}) {
            SCOPED_TRACE(describe(wholeFrame, fields));
            // A new host for each run keeps the objects of the previous one out of the scene.
            PassHost pass;
            setUpRun(pass, wholeFrame, fields);
            // A copy is changed, so the case itself keeps fields off for the next run and its
            // description.
            ReferenceSettings settings = wholeFrame.settings;
            settings.fields = fields;

            harness::ProgressRecorder progress;
            // The inputs are copied before the pass to show afterwards that it left them
            // unchanged. The reference reads the same planes after the pass, so its result depends
            // on that too.
            std::vector<uint8_t> rendered[4];
            for (int c = 0; c < 4; ++c)
                rendered[c] = frame.input(BUF_RED + c);
            const std::vector<float> renderedDepth = frame.depth();
            // The second run reuses the frame, and without these resets its trace and counters
            // would still include the first run's.
            frame.clearOutput();
            frame.clearTrace();
            frame.resetCounters();
            frame.setTracing(true);
            // The times match the two keys that setUpRun gives the camera and the objects.
            pass.run(frame, progress.monitor(), 0.0, 1.0);

            const ReferenceResult expected = referencePass(frame, settings);
            const char *planeNames[] = {"red", "green", "blue", "alpha"};
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(firstDifference(expected.output[c], frame.output(BUF_RED + c), width), "")
                    << planeNames[c];
            EXPECT_EQ(firstDifference(expected.trace, frame.trace()), "");
            EXPECT_EQ(frame.counters().badRequests, 0u);
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(frame.input(BUF_RED + c), rendered[c]) << "input plane " << c;
            // Compared as bytes because the depths may include NaN, which is unequal to itself and
            // would fail an element comparison.
            EXPECT_EQ(std::memcmp(frame.depth().data(), renderedDepth.data(),
                                  renderedDepth.size() * sizeof(float)),
                      0);
            // The announced total rounds down while the steps round up: 23 rows announce 2 and
            // take 3 steps, after rows 0, 10 and 20.
            EXPECT_EQ(progress.announcedTotal, height / 10);
            EXPECT_EQ(progress.steps, (height + 9) / 10);
            EXPECT_EQ(progress.doneCalls, 1);

            addRun(digest, frame);
        }
    }
    // The text takes 18 characters and a terminator; it prints the digest in the form in which the
    // constant is written.
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(digest.value()));
    EXPECT_EQ(digest.value(), WHOLE_FRAME_DIGEST) << "digest " << text;
}
