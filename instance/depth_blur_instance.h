// The per-instance settings record and its lifecycle.
#ifndef LENSMIST_INSTANCE_DEPTH_BLUR_INSTANCE_H
#define LENSMIST_INSTANCE_DEPTH_BLUR_INSTANCE_H

#include "host/frame_access.h"
#include "host/host_abi.h"
#include "host/settings_block.h"

#include <cstdint>

// A name field takes one name of the settings block, read straight into it.
constexpr int NAME_FIELD_SIZE = SETTINGS_NAME_BYTES;

struct DepthBlurInstance {
    int8_t version;
    char nearName[NAME_FIELD_SIZE];
    char farName[NAME_FIELD_SIZE];
    ItemId nearItem;
    ItemId farItem;
    double focusArea;
    int32_t blurAmount;
};

constexpr int8_t INSTANCE_VERSION = 1;
constexpr int32_t DEFAULT_BLUR_AMOUNT = 3;
constexpr uint32_t NEEDED_BUFFERS = NEEDED_BUFFER_BIT(BUF_DEPTH);

// A new instance with its defaults in one fixed global memory block, or null
// when no memory could be had.
DepthBlurInstance *createInstance();
// Releases the block of an instance that createInstance returned.
void destroyInstance(DepthBlurInstance *instance);
// Copies the whole record, byte for byte; always 0.
int32_t copyInstance(const DepthBlurInstance &source, DepthBlurInstance &destination);
// The extra render buffers the filter reads, whatever the instance holds.
uint32_t neededBuffers();

#endif
