#include "focus_objects.h"

#include "host/scene_services.h"
#include "items/item_lookup.h"
#include "platform/float_state.h"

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
    return platform::roundedToDouble(std::fabs(itemPosition[2] - cameraPosition[2]));
}

namespace {

// The mean of the depths at the frame's start and end times. Each step is
// rounded to double: on the x87 a sum beyond the largest double would stay
// finite in its register and the halving bring it back, and a half below the
// smallest double would keep bits that double arithmetic rounds away.
double meanDepth(double atStart, double atEnd) {
    return platform::roundedToDouble(platform::roundedToDouble(atStart + atEnd) * 0.5);
}

} // namespace

FocusDepths computeFocusDepths(DepthBlurInstance &instance, const FrameBufferAccess &frame,
                               HostGlobalLookup lookup) {
    FocusDepths depths{0.0, std::numeric_limits<double>::max()};
    instance.nearItem = findObjectByName(instance.nearName, lookup);
    instance.farItem = findObjectByName(instance.farName, lookup);
    if (instance.nearItem != 0) {
        const double atStart = depthFromCamera(instance.nearItem, frame.startTime, lookup);
        const double atEnd = depthFromCamera(instance.nearItem, frame.endTime, lookup);
        depths.nearDepth = meanDepth(atStart, atEnd);
    }
    if (instance.farItem != 0) {
        const double atStart = depthFromCamera(instance.farItem, frame.startTime, lookup);
        const double atEnd = depthFromCamera(instance.farItem, frame.endTime, lookup);
        depths.farDepth = meanDepth(atStart, atEnd);
    }
    return depths;
}
