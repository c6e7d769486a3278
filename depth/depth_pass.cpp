#include "depth_pass.h"

// Interim: the pass is not built yet.
void processFrame(void * /*instance*/, const FrameBufferAccess * /*frame*/) {}
