/*
 * Each instance lives in a global memory block of its own. Creation zeroes the block and then sets
 * the fields whose defaults are not zero, while destruction recovers the handle from the address
 * alone. Copying moves plain bytes, so the record must not own anything through a pointer.
 */
#include "depth_blur_instance.h"

#include "platform/platform.h"

#include <cstring>
#include <type_traits>

static_assert(std::is_trivially_copyable<DepthBlurInstance>::value,
              "an instance is copied byte for byte");

DepthBlurInstance *createInstance() {
    platform::BlockHandle block =
        platform::globalAlloc(platform::GMEM_FIXED_BLOCK, sizeof(DepthBlurInstance));
    void *address = platform::globalLock(block);
    if (address == nullptr)
        return nullptr;
    // The zero fill leaves both names empty, both items 0 and the focus area 0.0.
    std::memset(address, 0, sizeof(DepthBlurInstance));
    auto *instance = static_cast<DepthBlurInstance *>(address);
    instance->version = INSTANCE_VERSION;
    instance->blurAmount = DEFAULT_BLUR_AMOUNT;
    return instance;
}

void destroyInstance(DepthBlurInstance *instance) {
    platform::globalUnlock(platform::globalHandle(instance));
    platform::globalFree(platform::globalHandle(instance));
}

int32_t copyInstance(const DepthBlurInstance &source, DepthBlurInstance &destination) {
    // memcpy is undefined for overlapping ranges, so copying a record onto itself is skipped.
    if (&source != &destination)
        std::memcpy(&destination, &source, sizeof(DepthBlurInstance));
    return 0;
}

uint32_t neededBuffers() {
    return NEEDED_BUFFERS;
}
