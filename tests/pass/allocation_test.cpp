// The pass allocates no memory, and neither does the host's side of a frame.
#include "bare_host.h"
#include "deterministic.h"
#include "heap_counter.h"
#include "import_probe.h"

#include "harness/progress_monitor.h"
#include "instance/depth_blur_instance.h"
#include "support/test_module.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace pass_tests;

namespace {

// The ids are distinct, as the host's search and its step to the next item go by id. They are also
// checked literally at the end of the frame test.
const bare_host::Item OBJECTS[] = {
    {0x10000001u, "Ground", 1.0}, {0x10000002u, "Near", 4.0}, {0x10000003u, "Far", 8.0}};
const bare_host::Item CAMERA = {0x30000001u, "Camera", 0.0};

std::string joined(const std::vector<std::string> &names) {
    std::string text;
    for (const std::string &name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

TEST(Allocation, AFrameAllocatesNothingInTheModuleOrTheHost) {
    auto module = testing_support::loadFreshModuleCopy();
    ImageFilterHandler handler{};
    ASSERT_EQ(module->findServer("ImageFilterHandler", "Lensmist")(1, bare_host::lookup, &handler),
              ACTIVATE_OK);
    // The module was activated before the scene was set. That works because lookup hands out the
    // addresses of static tables, which are filled here before the first frame runs.
    bare_host::setScene(RENDER_FIELDS, OBJECTS, 3, &CAMERA);

    auto *instance = static_cast<DepthBlurInstance *>(handler.createInstance(nullptr));
    ASSERT_NE(instance, nullptr);
    // The letter case differs from "Near" and "Far" in OBJECTS, so the ids checked at the end also
    // show that the names were matched without regard to case.
    std::strcpy(instance->nearName, "near");
    std::strcpy(instance->farName, "FAR");
    instance->focusArea = 2.0;
    instance->blurAmount = 3;

    harness::FrameBuffers frame(40, 30);
    // The fixed seed repeats the same picture in each run. Depths between 0 and 12 fall on both
    // sides of the focus objects at 4 and 8.
    Random random(7);
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, static_cast<uint8_t>(random.next()),
                           static_cast<uint8_t>(random.next()), static_cast<uint8_t>(random.next()),
                           255, static_cast<float>(random.between(0.0, 12.0)));
    harness::ProgressRecorder progress;
    bare_host::runFrame(handler, instance, frame, progress.monitor()); // warms the host's side
    // Kept to compare with the second frame. Clearing the output and the counters next makes sure
    // that neither old pixels nor old counts can satisfy the checks below.
    const std::vector<uint8_t> firstRed = frame.output(BUF_RED);
    frame.clearOutput();
    frame.resetCounters();

    ImportedAllocationProbe probe(*module);
    ASSERT_EQ(probe.failure(), "");
    EXPECT_TRUE(probe.uncounted().empty()) << joined(probe.uncounted());
    // The probe sees the module's allocations: a new instance is one.
    void *extra = handler.createInstance(nullptr);
    EXPECT_GE(probe.calls(), 1) << "counted: " << joined(probe.counted());
    handler.destroyInstance(extra);
    // Drops the calls counted for the extra instance, so that the later 0 refers to the measured
    // frame alone.
    probe.resetCalls();

    long heapAllocations = 0;
    {
        // The counter lives only around the frame, and its count is copied out before the block
        // ends. The checks and their messages build strings, which may allocate too.
        HeapCounter heap;
        bare_host::runFrame(handler, instance, frame, progress.monitor());
        heapAllocations = heap.allocations();
    }
    EXPECT_EQ(probe.calls(), 0) << "counted: " << joined(probe.counted());
    EXPECT_EQ(heapAllocations, 0);

    // The frame was processed in full, with boxes and fields.
    EXPECT_EQ(frame.output(BUF_RED), firstRed);
    // One call for each of the 40 * 30 = 1200 pixels.
    EXPECT_EQ(frame.counters().putAlpha, 1200u);
    // The bound is 120 + 3600 = 3720 calls: four for each row and three for each pixel. Going
    // beyond it shows that boxes took more than one sample.
    EXPECT_GT(frame.counters().byteLine, 4u * 30 + 3u * 1200);
    // The recorder is shared by both frames and not reset between them, so this is one call for
    // each frame.
    EXPECT_EQ(progress.doneCalls, 2);
    EXPECT_EQ(instance->nearItem, 0x10000002u);
    EXPECT_EQ(instance->farItem, 0x10000003u);
    handler.destroyInstance(instance);
}

TEST(Allocation, HeapCounterSeesAnAllocation) {
    static int *volatile kept = nullptr; // a volatile store keeps the allocation from being elided
    HeapCounter heap;
    kept = new int(3);
    // Read before the delete and before the check, so that only the one new is counted.
    const long seen = heap.allocations();
    delete kept;
    EXPECT_EQ(seen, 1);
}
