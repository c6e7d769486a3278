#include "focus_objects.h"

#include "host/scene_services.h"
#include "items/item_lookup.h"

#include <cmath>
#include <limits>

double depthFromCamera(ItemId item, double time, HostGlobalLookup lookup) {
    if (item == 0)
        return 0.0;
    const ItemInfoService *items = itemInfoService(lookup);
    if (items == nullptr)
        return 0.0;
    const ItemId camera = items->firstItem(ITEM_CAMERA, 0);
    double itemPosition[3] = {0.0, 0.0, 0.0};
    items->itemParam(item, PARAM_WORLD_POSITION, time, itemPosition);
    // Without a camera the host has no item to ask; the camera sits at the origin.
    double cameraPosition[3] = {0.0, 0.0, 0.0};
    if (camera != 0)
        items->itemParam(camera, PARAM_WORLD_POSITION, time, cameraPosition);
    return std::fabs(itemPosition[2] - cameraPosition[2]);
}

FocusDepths computeFocusDepths(DepthBlurInstance &instance, const FrameBufferAccess &frame,
                               HostGlobalLookup lookup) {
    FocusDepths depths{0.0, std::numeric_limits<double>::max()};
    instance.nearItem = findObjectByName(instance.nearName, lookup);
    instance.farItem = findObjectByName(instance.farName, lookup);
    if (instance.nearItem != 0) {
        const double a = depthFromCamera(instance.nearItem, frame.startTime, lookup);
        const double b = depthFromCamera(instance.nearItem, frame.endTime, lookup);
        depths.nearDepth = (a + b) * 0.5;
    }
    if (instance.farItem != 0) {
        const double a = depthFromCamera(instance.farItem, frame.startTime, lookup);
        const double b = depthFromCamera(instance.farItem, frame.endTime, lookup);
        depths.farDepth = (a + b) * 0.5;
    }
    return depths;
}
