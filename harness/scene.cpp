/*
 * Keeps objects and cameras as lists of keyed items and answers the host's item queries from them.
 * The query callbacks take no context pointer, so each finds its scene through the host services
 * current on the calling thread and logs the call there. They answer 0, an empty string or a zero
 * vector when nothing matches. A scene is visible to them only after attachTo, and only while
 * those services are current.
 */
#include "scene.h"

#include "host_services.h"

#include <algorithm>
#include <cstdio>

namespace harness {

void SceneItem::positionAt(double time, double position[3]) const {
    if (keys.empty()) {
        position[0] = position[1] = position[2] = 0.0;
        return;
    }
    // Start from the outermost keys; the branches below either collapse the two pointers onto one
    // end or narrow them to the neighbours of `time`.
    const PositionKey *before = &keys.front();
    const PositionKey *after = &keys.back();
    if (time <= before->time) {
        after = before;
    } else if (time >= after->time) {
        before = after;
    } else {
        // With keys at 0, 10 and 20, time 15 passes key 10 and stops at i = 2, giving the pair 10
        // and 20. A time equal to an inner key takes that key as `after`, so u becomes 1.
        for (size_t i = 1; i < keys.size(); ++i)
            if (keys[i].time >= time) {
                before = &keys[i - 1];
                after = &keys[i];
                break;
            }
    }
    // One shared key means the time is at or beyond an end; two keys with equal times would make
    // the division below divide by zero.
    if (before == after || after->time == before->time) {
        position[0] = before->x;
        position[1] = before->y;
        position[2] = before->z;
        return;
    }
    // For keys at 10 and 20 with x = 4 and x = 8, time 12.5 gives u = 0.25 and x = 5.
    const double u = (time - before->time) / (after->time - before->time);
    position[0] = before->x + (after->x - before->x) * u;
    position[1] = before->y + (after->y - before->y) * u;
    position[2] = before->z + (after->z - before->z) * u;
}

namespace {

// The item calls carry no context: they answer from the scene attached to the
// host services current on this thread.
class CurrentScene {
public:
    static const Scene *get() {
        HostServices *services = HostServices::current();
        return services == nullptr ? nullptr : services->scene();
    }
};

void logCall(const std::string &call) {
    if (HostServices *services = HostServices::current())
        services->log().record(call);
}

std::string idText(ItemId id) {
    // "0x", eight hex digits and the terminator need 11 bytes, so 16 hold any 32-bit id.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(id));
    return text;
}

// Null stands for both a missing scene and an unknown type; firstItem turns either into "no item".
const std::vector<SceneItem> *listOf(const Scene *scene, int32_t type) {
    if (scene == nullptr)
        return nullptr;
    if (type == ITEM_OBJECT)
        return &scene->objects();
    if (type == ITEM_CAMERA)
        return &scene->cameras();
    return nullptr;
}

ItemId firstItem(int32_t type, ItemId parent) {
    logCall("firstItem " + std::to_string(type) + (parent != 0 ? " " + idText(parent) : ""));
    const std::vector<SceneItem> *items = listOf(CurrentScene::get(), type);
    return items == nullptr || items->empty() ? 0 : items->front().id;
}

ItemId nextItem(ItemId item) {
    logCall("nextItem " + idText(item));
    const Scene *scene = CurrentScene::get();
    if (scene == nullptr)
        return 0;
    // The walk stays within the list that holds the item: the last object answers 0 rather than
    // the first camera, and so does an unknown id.
    for (const std::vector<SceneItem> *items : {&scene->objects(), &scene->cameras()})
        for (size_t i = 0; i < items->size(); ++i)
            if ((*items)[i].id == item)
                return i + 1 < items->size() ? (*items)[i + 1].id : 0;
    return 0;
}

const char *itemName(ItemId item) {
    logCall("itemName " + idText(item));
    const Scene *scene = CurrentScene::get();
    const SceneItem *found = scene == nullptr ? nullptr : scene->findItem(item);
    // The pointer leads into the scene's own string, so adding an item, which may reallocate the
    // list, can invalidate it.
    return found == nullptr ? "" : found->name.c_str();
}

void itemParam(ItemId item, int32_t parameter, double time, double *vector) {
    char timeText[32];
    // 17 significant digits identify a double exactly, so two different times never log alike.
    std::snprintf(timeText, sizeof timeText, "%.17g", time);
    logCall("itemParam " + idText(item) + " " + std::to_string(parameter) + " " + timeText);
    const Scene *scene = CurrentScene::get();
    const SceneItem *found = scene == nullptr ? nullptr : scene->findItem(item);
    if (found == nullptr || parameter != PARAM_WORLD_POSITION) {
        vector[0] = vector[1] = vector[2] = 0.0;
        return;
    }
    found->positionAt(time, vector);
}

} // namespace

Scene::Scene() {
    itemInfo_.firstItem = firstItem;
    itemInfo_.nextItem = nextItem;
    itemInfo_.itemName = itemName;
    itemInfo_.itemParam = itemParam;
}

namespace {

// Appends an item whose keys are put in time order; ids count up from firstId.
ItemId appendItem(std::vector<SceneItem> &items, ItemId firstId, const std::string &name,
                  std::vector<PositionKey> keys) {
    // positionAt takes the front key as the earliest and the back key as the latest, so the order
    // must hold before the item is stored.
    std::sort(keys.begin(), keys.end(),
              [](const PositionKey &a, const PositionKey &b) { return a.time < b.time; });
    // The size is taken before the push: with two objects present the third gets 0x10000001 + 2 =
    // 0x10000003.
    const ItemId id = firstId + static_cast<ItemId>(items.size());
    items.push_back({id, name, std::move(keys)});
    return id;
}

} // namespace

ItemId Scene::addObject(const std::string &name, std::vector<PositionKey> keys) {
    return appendItem(objects_, FIRST_OBJECT_ID, name, std::move(keys));
}

ItemId Scene::addObject(const std::string &name, double x, double y, double z) {
    // A single key holds the position at every time, so its time of 0 has no effect.
    return addObject(name, {{0.0, x, y, z}});
}

ItemId Scene::addCamera(const std::string &name, std::vector<PositionKey> keys) {
    return appendItem(cameras_, FIRST_CAMERA_ID, name, std::move(keys));
}

ItemId Scene::addCamera(const std::string &name, double x, double y, double z) {
    return addCamera(name, {{0.0, x, y, z}});
}

// Searches objects only, so a camera's id gives false. The old keys are replaced, not merged, and
// an empty list puts the object at the origin.
bool Scene::setObjectKeys(ItemId id, std::vector<PositionKey> keys) {
    for (SceneItem &item : objects_)
        if (item.id == id) {
            std::sort(keys.begin(), keys.end(),
                      [](const PositionKey &a, const PositionKey &b) { return a.time < b.time; });
            item.keys = std::move(keys);
            return true;
        }
    return false;
}

void Scene::setFieldRendering(bool on) {
    if (on)
        sceneInfo_.renderOptions |= RENDER_FIELDS;
    else
        sceneInfo_.renderOptions &= ~static_cast<int32_t>(RENDER_FIELDS);
}

const SceneItem *Scene::findItem(ItemId id) const {
    for (const std::vector<SceneItem> *items : {&objects_, &cameras_})
        for (const SceneItem &item : *items)
            if (item.id == id)
                return &item;
    return nullptr;
}

// The services get pointers to this scene and its own records, so it must outlive their use. The
// scene is attached even when both records are withheld.
void Scene::attachTo(HostServices &services, bool withSceneInfo, bool withItemInfo) {
    services.attachScene(this);
    services.provide(SERVICE_SCENE_INFO, withSceneInfo ? &sceneInfo_ : nullptr);
    services.provide(SERVICE_ITEM_INFO, withItemInfo ? &itemInfo_ : nullptr);
}

} // namespace harness
