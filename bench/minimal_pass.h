// The floor under the pass's cost: the host calls the pass makes for a frame
// whose every pixel is out of focus with one radius and no fields, in the same
// order and number, with nothing done but summing the samples.
#ifndef LENSMIST_BENCH_MINIMAL_PASS_H
#define LENSMIST_BENCH_MINIMAL_PASS_H

#include "host/frame_access.h"
#include "host/host_abi.h"

#include <cstdint>

void minimalPass(const FrameBufferAccess &frame, HostGlobalLookup lookup, int32_t radius);

#endif
