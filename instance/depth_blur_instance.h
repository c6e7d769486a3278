// The per-instance settings record and its handler operations.
#ifndef LENSMIST_DEPTH_BLUR_INSTANCE_H
#define LENSMIST_DEPTH_BLUR_INSTANCE_H

#include "host/host_abi.h"

#include <cstdint>

constexpr int NAME_FIELD_SIZE = 256;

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
constexpr uint32_t NEEDED_BUFFERS = 1u << 12; // the depth buffer, BUF_DEPTH

void *createInstance(void *reserved);
void destroyInstance(void *instance);
int32_t copyInstance(void *source, void *destination);
uint32_t neededBuffers(void *instance);

#endif
