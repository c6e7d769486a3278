/*
 * Answers the module's service lookups from static tables and runs single frames through a
 * handler. setScene fills the tables and keeps pointers to the caller's items without copying
 * them; lookup hands out the tables' addresses, so whoever holds one sees each later scene as
 * well. The item functions find their data by scanning those items. All of this is shared state,
 * so there is one scene at a time.
 */
#include "bare_host.h"

#include <cstring>

namespace pass_tests::bare_host {

namespace {

SceneInfoService sceneInfo{};
ItemInfoService itemInfo{};
const Item *objects = nullptr;
size_t objectCount = 0;
const Item *camera = nullptr;

const Item *find(ItemId id) {
    for (size_t i = 0; i < objectCount; ++i)
        if (objects[i].id == id)
            return &objects[i];
    return camera != nullptr && camera->id == id ? camera : nullptr;
}

ItemId firstItem(int32_t type, ItemId) {
    if (type == ITEM_OBJECT)
        return objectCount > 0 ? objects[0].id : 0;
    if (type == ITEM_CAMERA)
        return camera != nullptr ? camera->id : 0;
    return 0;
}

ItemId nextItem(ItemId item) {
    // Writing i + 1 < objectCount avoids the wrap-around of objectCount - 1 when there are no
    // objects. The last object, the camera and unknown ids give 0, which ends a walk. Ids must be
    // unique: two neighbours with the same id would make a walk repeat forever.
    for (size_t i = 0; i + 1 < objectCount; ++i)
        if (objects[i].id == item)
            return objects[i + 1].id;
    return 0;
}

const char *itemName(ItemId item) {
    const Item *found = find(item);
    // An unknown id gets an empty name, not null.
    return found != nullptr ? found->name : "";
}

void itemParam(ItemId item, int32_t, double, double *vector) {
    const Item *found = find(item);
    // The requested parameter and the time are ignored: each item sits on the z axis, and an
    // unknown id gives the origin.
    vector[0] = vector[1] = 0.0;
    vector[2] = found != nullptr ? found->z : 0.0;
}

} // namespace

void setScene(int32_t renderOptions, const Item *sceneObjects, size_t count,
              const Item *sceneCamera) {
    sceneInfo.renderOptions = renderOptions;
    itemInfo.firstItem = firstItem;
    itemInfo.nextItem = nextItem;
    itemInfo.itemName = itemName;
    itemInfo.itemParam = itemParam;
    objects = sceneObjects;
    objectCount = count;
    camera = sceneCamera;
}

void *lookup(const char *serviceName, int32_t) {
    if (std::strcmp(serviceName, SERVICE_SCENE_INFO) == 0)
        return &sceneInfo;
    if (std::strcmp(serviceName, SERVICE_ITEM_INFO) == 0)
        return &itemInfo;
    return nullptr;
}

void runFrame(const ImageFilterHandler &handler, void *instance, harness::FrameBuffers &frame,
              ProgressMonitor *monitor) {
    // A named local, so the frame stays current until processFrame has returned.
    harness::ScopedCurrentFrame current(frame);
    const FrameBufferAccess access = frame.access(0.0, 1.0, monitor);
    handler.processFrame(instance, &access);
}

} // namespace pass_tests::bare_host
