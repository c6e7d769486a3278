/*
 * Checks how the module creates and copies its instances and which buffers it asks for. A
 * HostFixture supplies a host with the handler record, and the tests look behind the opaque
 * instance pointer by casting it to DepthBlurInstance. Copies are compared as raw bytes, so a
 * field left out or altered on the way shows up.
 */
#include "support/test_module.h"

#include "instance/depth_blur_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using testing_support::HostFixture;

namespace {

const DepthBlurInstance &view(const harness::FilterInstance &instance) {
    return *static_cast<const DepthBlurInstance *>(instance.get());
}

DepthBlurInstance &edit(harness::FilterInstance &instance) {
    return *static_cast<DepthBlurInstance *>(instance.get());
}

// The values are unlike the defaults and awkward to copy: a string copy of farName would find no
// end, and the version is not the 1 of a new instance, so a copy that wrote its own version would
// be noticed.
void fillWithSettings(DepthBlurInstance &instance) {
    instance.version = 7;
    std::strcpy(instance.nearName, "Monkey");
    std::memset(instance.farName, 'x', sizeof instance.farName); // no zero byte at all
    instance.nearItem = 0x10000003u;
    instance.farItem = 0xFFFFFFFFu;
    instance.focusArea = -std::numeric_limits<double>::infinity();
    instance.blurAmount = std::numeric_limits<int32_t>::min();
}

} // namespace

TEST(Instance, NewInstanceHoldsTheDefaults) {
    HostFixture fixture;
    harness::FilterInstance instance = fixture.host.createInstance();
    const DepthBlurInstance &settings = view(instance);
    EXPECT_EQ(settings.version, 1);
    for (char c : settings.nearName)
        ASSERT_EQ(c, '\0');
    for (char c : settings.farName)
        ASSERT_EQ(c, '\0');
    EXPECT_EQ(settings.nearItem, 0u);
    EXPECT_EQ(settings.farItem, 0u);
    EXPECT_EQ(settings.focusArea, 0.0);
    // Minus zero compares equal to 0.0, so the sign bit is tested separately.
    EXPECT_FALSE(std::signbit(settings.focusArea));
    EXPECT_EQ(settings.blurAmount, 3);
}

TEST(Instance, InstancesAreDistinctAndIndependent) {
    HostFixture fixture;
    harness::FilterInstance a = fixture.host.createInstance();
    harness::FilterInstance b = fixture.host.createInstance();
    ASSERT_NE(a.get(), b.get());
    // The new value differs from the default 3, so storage shared between the two instances would
    // show in b.
    edit(a).blurAmount = 9;
    EXPECT_EQ(view(b).blurAmount, 3);
}

TEST(Instance, CopyCarriesEveryByteIncludingVersionAndItemIds) {
    HostFixture fixture;
    harness::FilterInstance source = fixture.host.createInstance();
    harness::FilterInstance destination = fixture.host.createInstance();
    fillWithSettings(edit(source));
    // The handler's function is called directly, with the source first and the destination second.
    EXPECT_EQ(fixture.host.handler().copyInstance(source.get(), destination.get()), 0);
    EXPECT_EQ(std::memcmp(source.get(), destination.get(), sizeof(DepthBlurInstance)), 0);
    EXPECT_EQ(view(destination).version, 7);
    EXPECT_EQ(view(destination).nearItem, 0x10000003u);
    EXPECT_EQ(view(destination).farItem, 0xFFFFFFFFu);
}

TEST(Instance, CopyOntoItselfChangesNothing) {
    HostFixture fixture;
    harness::FilterInstance instance = fixture.host.createInstance();
    fillWithSettings(edit(instance));
    DepthBlurInstance before;
    // The snapshot is taken with memcpy because the later memcmp also compares any padding, which
    // a structure assignment need not preserve.
    std::memcpy(&before, instance.get(), sizeof before);
    EXPECT_EQ(fixture.host.handler().copyInstance(instance.get(), instance.get()), 0);
    EXPECT_EQ(std::memcmp(&before, instance.get(), sizeof before), 0);
}

TEST(Instance, NeededBuffersAsksForTheDepthBufferOnly) {
    HostFixture fixture;
    harness::FilterInstance fresh = fixture.host.createInstance();
    harness::FilterInstance edited = fixture.host.createInstance();
    fillWithSettings(edit(edited));
    // The answer must not depend on the settings, and a null instance must be accepted, so the
    // function cannot read through its argument.
    for (void *instance : {fresh.get(), edited.get(), static_cast<void *>(nullptr)})
        EXPECT_EQ(fixture.host.handler().neededBuffers(instance), 4096u);
    // Ties the number to the buffer's index: 4096 is 1 shifted left by 12.
    EXPECT_EQ(4096u, 1u << BUF_DEPTH);
}
