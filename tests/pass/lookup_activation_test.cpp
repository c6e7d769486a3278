// The lookup the pass uses is the one of the latest successful handler
// activation, for every instance; without one the pass calls nothing.
#include "bare_host.h"

#include "host/scene_services.h"
#include "instance/depth_blur_instance.h"
#include "support/test_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace pass_tests;

namespace {

// Each lookup function has its own counter and otherwise behaves the same, so the counters alone
// show which one the module kept.
int callsToA = 0;
int callsToB = 0;
int callsToC = 0;

void *lookupA(const char *name, int32_t reserved) {
    ++callsToA;
    return bare_host::lookup(name, reserved);
}
void *lookupB(const char *name, int32_t reserved) {
    ++callsToB;
    return bare_host::lookup(name, reserved);
}
void *lookupC(const char *name, int32_t reserved) {
    ++callsToC;
    return bare_host::lookup(name, reserved);
}

// Lets a test compare all three counters at once; the stream operator below makes a mismatch
// readable.
struct Counts {
    int a, b, c;
    bool operator==(const Counts &o) const { return a == o.a && b == o.b && c == o.c; }
};
std::ostream &operator<<(std::ostream &out, const Counts &c) {
    return out << "{A " << c.a << ", B " << c.b << ", C " << c.c << "}";
}

// The lookups that one frame makes, per lookup function.
Counts lookupsDuring(const ImageFilterHandler &handler, void *instance) {
    // Reset before the frame, so lookups made during activation or while creating an instance are
    // left out.
    callsToA = callsToB = callsToC = 0;
    harness::FrameBuffers frame(2, 2);
    bare_host::runFrame(handler, instance, frame);
    return {callsToA, callsToB, callsToC};
}

} // namespace

TEST(LookupActivation, TheLatestSuccessfulActivationServesEveryInstance) {
    bare_host::setScene(0, nullptr, 0, nullptr);
    // A copy of its own keeps activations made by other tests from deciding which lookup is in
    // use.
    auto module = testing_support::loadFreshModuleCopy();
    ServerActivation activate = module->findServer("ImageFilterHandler", "Lensmist");

    ImageFilterHandler first{};
    ASSERT_EQ(activate(1, lookupA, &first), ACTIVATE_OK);
    void *early = first.createInstance(nullptr);
    EXPECT_EQ(lookupsDuring(first, early), (Counts{1, 0, 0}));

    ImageFilterHandler second{};
    ASSERT_EQ(activate(1, lookupB, &second), ACTIVATE_OK);
    void *late = second.createInstance(nullptr);
    // The early instance and the first handler were both made under lookup A, yet the frame now
    // asks B: the lookup belongs to the module, not to a handler or an instance.
    EXPECT_EQ(lookupsDuring(first, early), (Counts{0, 1, 0}));
    EXPECT_EQ(lookupsDuring(second, late), (Counts{0, 1, 0}));

    // The versions on either side of the accepted 1. A refused activation must leave B in place,
    // so C stays at zero for both instances.
    for (int32_t version : {0, 2}) {
        SCOPED_TRACE("version " + std::to_string(version));
        ImageFilterHandler refused{};
        EXPECT_EQ(activate(version, lookupC, &refused), ACTIVATE_BAD_VERSION);
        EXPECT_EQ(lookupsDuring(first, early), (Counts{0, 1, 0}));
        EXPECT_EQ(lookupsDuring(second, late), (Counts{0, 1, 0}));
    }
    first.destroyInstance(early);
    // The late instance came from the second handler; handlers of the same module are
    // interchangeable here.
    first.destroyInstance(late);
}

TEST(LookupActivation, WithANullLookupTheFrameRendersWithTheDefaults) {
    auto module = testing_support::loadFreshModuleCopy();
    ImageFilterHandler handler{};
    ASSERT_EQ(module->findServer("ImageFilterHandler", "Lensmist")(1, nullptr, &handler),
              ACTIVATE_OK);
    auto *instance = static_cast<DepthBlurInstance *>(handler.createInstance(nullptr));
    ASSERT_NE(instance, nullptr);
    std::strcpy(instance->nearName, "Near");
    std::strcpy(instance->farName, "Far");
    // Leftover item ids that the frame must clear, since without a lookup the names cannot be
    // resolved. The checks after the frame expect 0 for both.
    instance->nearItem = 0x10000002u;
    instance->farItem = 0x10000003u;
    instance->blurAmount = 1;

    // Row 2 holds depths either side of the defaults 0 and the largest double;
    // every other pixel is sharp.
    harness::FrameBuffers frame(4, 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 4; ++x)
            frame.setPixel(x, y, static_cast<uint8_t>(10 * y + x), 0, 0, 9, 1.0f);
    // From left to right: in front of the near bound, exactly on it, below the largest double
    // although the largest float, and beyond every finite bound. The first and last are blurred,
    // the middle two keep their values.
    const float probes[] = {-0.5f, 0.0f, std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::infinity()};
    for (int32_t x = 0; x < 4; ++x)
        frame.depth()[2 * 4 + x] = probes[x];
    frame.setTracing(true);
    bare_host::runFrame(handler, instance, frame);

    EXPECT_EQ(instance->nearItem, 0u);
    EXPECT_EQ(instance->farItem, 0u);
    const auto &red = frame.output(BUF_RED);
    // Without fields, (0, 2) averages rows 1 to 3 of columns 0 and 1.
    EXPECT_EQ(red[2 * 4 + 0], (10 + 11 + 20 + 21 + 30 + 31) / 6);
    EXPECT_EQ(red[2 * 4 + 1], 21);
    EXPECT_EQ(red[2 * 4 + 2], 22);
    // Column 4 is outside the frame, so six pixels remain: 135 / 6 gives 22 in integer division,
    // where the unblurred pixel would be 23.
    EXPECT_EQ(red[2 * 4 + 3], (12 + 13 + 22 + 23 + 32 + 33) / 6);
    // One alpha write for each of the 4 * 5 pixels.
    EXPECT_EQ(frame.counters().putAlpha, 20u);
    handler.destroyInstance(instance);
}
