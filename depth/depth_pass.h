// The depth-of-field pass: one call per rendered frame.
#ifndef LENSMIST_DEPTH_DEPTH_PASS_H
#define LENSMIST_DEPTH_DEPTH_PASS_H

#include "host/frame_access.h"
#include "host/host_abi.h"
#include "instance/depth_blur_instance.h"

#include <cstdint>

// One rendered frame: copies the in-focus pixels and box-averages the others,
// through the host's frame access. `lookup` answers the scene and item
// services (the handler keeps it from its activation; it may be null).
void processFrame(DepthBlurInstance &instance, const FrameBufferAccess &frame,
                  HostGlobalLookup lookup);

// The floor of the mean of the box of `radius` around (x, y) in one byte
// buffer, clipped to the frame; with `fields` set only the rows of y's field.
// A radius of 0 or less gives the pixel's own sample.
uint8_t boxAverage(const FrameBufferAccess &frame, int32_t bufferCode, int32_t x, int32_t y,
                   int32_t fields, int32_t radius, int32_t width, int32_t height);

// Element x of row y of a byte buffer, fetched by its own byteLine call.
uint8_t sampleChannel(const FrameBufferAccess &frame, int32_t bufferCode, int32_t x, int32_t y);

#endif
