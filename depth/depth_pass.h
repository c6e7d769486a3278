// The depth-of-field pass: one call per rendered frame.
#ifndef LENSMIST_DEPTH_PASS_H
#define LENSMIST_DEPTH_PASS_H

#include "host/frame_access.h"

void processFrame(void *instance, const FrameBufferAccess *frame);

#endif
