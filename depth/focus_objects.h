// The focus objects' depths from the camera, for one frame.
#ifndef LENSMIST_DEPTH_FOCUS_OBJECTS_H
#define LENSMIST_DEPTH_FOCUS_OBJECTS_H

#include "host/frame_access.h"
#include "host/host_abi.h"
#include "instance/depth_blur_instance.h"

struct FocusDepths {
    double nearDepth;
    double farDepth;
};

// Distance along the world Z axis between the item and the scene's first
// camera at `time`; 0.0 for item 0 or without the item service.
double depthFromCamera(ItemId item, double time, HostGlobalLookup lookup);

// Looks both names up again, stores the ids in the instance and yields the
// frame's near and far focus depths.
FocusDepths computeFocusDepths(DepthBlurInstance &instance, const FrameBufferAccess &frame,
                               HostGlobalLookup lookup);

#endif
