/*
 * Checks the handler activation, mostly by calling the function found in the module's server table
 * directly. The record it fills is first covered with a known byte pattern, which shows whether a
 * refused version wrote anything and whether an accepted one reached each slot. The last test goes
 * through a FilterHost instead and reads the log of its services, which must stay empty.
 */
#include "support/test_module.h"

#include <gtest/gtest.h>

#include <cstring>

using testing_support::moduleUnderTest;

namespace {

constexpr unsigned char SENTINEL = 0xA5;

void *noServices(const char *, int32_t) {
    return nullptr;
}

// The pattern is laid over the whole record, padding included, so untouched() notices a single
// changed byte anywhere in it.
struct SentinelRecord {
    ImageFilterHandler handler;
    SentinelRecord() { std::memset(&handler, SENTINEL, sizeof handler); }
    bool untouched() const {
        const auto *bytes = reinterpret_cast<const unsigned char *>(&handler);
        for (size_t i = 0; i < sizeof handler; ++i)
            if (bytes[i] != SENTINEL)
                return false;
        return true;
    }
};

ServerActivation handlerActivation() {
    return moduleUnderTest().findServer("ImageFilterHandler", "Lensmist");
}

} // namespace

TEST(HandlerActivation, RefusesEveryVersionButOneAndTouchesNothing) {
    for (int32_t version : {0, 2, -1, 100}) {
        SentinelRecord record;
        EXPECT_EQ(handlerActivation()(version, noServices, &record.handler), ACTIVATE_BAD_VERSION)
            << "version " << version;
        EXPECT_TRUE(record.untouched()) << "version " << version;
    }
}

TEST(HandlerActivation, VersionOneFillsAllSevenSlots) {
    SentinelRecord record;
    ASSERT_EQ(handlerActivation()(1, noServices, &record.handler), ACTIVATE_OK);
    const void *slots[] = {
        reinterpret_cast<const void *>(record.handler.createInstance),
        reinterpret_cast<const void *>(record.handler.destroyInstance),
        reinterpret_cast<const void *>(record.handler.copyInstance),
        reinterpret_cast<const void *>(record.handler.loadInstance),
        reinterpret_cast<const void *>(record.handler.saveInstance),
        reinterpret_cast<const void *>(record.handler.processFrame),
        reinterpret_cast<const void *>(record.handler.neededBuffers),
    };
    // This is what a slot would still hold if activation had skipped it: not null, so the null
    // check alone would miss it.
    void *sentinelPointer;
    std::memset(&sentinelPointer, SENTINEL, sizeof sentinelPointer);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
        EXPECT_NE(slots[i], sentinelPointer) << "slot " << i;
        // Comparing each slot with the earlier ones catches one function stored in two places.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(slots[i], slots[j]) << "slots " << j << " and " << i;
    }
}

TEST(HandlerActivation, DoesNotCallTheLookup) {
    harness::HostServices services;
    harness::FilterHost host(moduleUnderTest(), services);
    ASSERT_EQ(host.activateHandler(1), ACTIVATE_OK);
    EXPECT_TRUE(services.log().entries().empty());
}
