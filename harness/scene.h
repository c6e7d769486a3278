#ifndef LENSMIST_HARNESS_SCENE_H
#define LENSMIST_HARNESS_SCENE_H

#include "host/scene_services.h"

#include <string>
#include <vector>

namespace harness {

class HostServices;

struct PositionKey {
    double time;
    double x, y, z;
};

// A scene item: a name and world positions at key times, linear between keys
// and held before the first and after the last.
struct SceneItem {
    ItemId id;
    std::string name;
    std::vector<PositionKey> keys;

    void positionAt(double time, double position[3]) const;
};

// The scene as the host describes it: objects and cameras in the host's order,
// render options. It answers "LW Scene Info" and "LW Item Info" for the host
// services it is attached to, logging each item call there.
class Scene {
public:
    Scene();
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;

    ItemId addObject(const std::string &name, std::vector<PositionKey> keys);
    ItemId addObject(const std::string &name, double x, double y, double z);
    ItemId addCamera(const std::string &name, std::vector<PositionKey> keys);
    ItemId addCamera(const std::string &name, double x, double y, double z);
    // Moves an object to new keys (sorted by time); false when there is no such object.
    bool setObjectKeys(ItemId id, std::vector<PositionKey> keys);

    void setRenderOptions(int32_t options) { sceneInfo_.renderOptions = options; }
    void setFieldRendering(bool on);
    int32_t renderOptions() const { return sceneInfo_.renderOptions; }

    const std::vector<SceneItem> &objects() const { return objects_; }
    const std::vector<SceneItem> &cameras() const { return cameras_; }
    const SceneItem *findItem(ItemId id) const;

    // Offers both services through `services`; `withItemInfo` false leaves the
    // item service out, `withSceneInfo` false the scene service.
    void attachTo(HostServices &services, bool withSceneInfo = true, bool withItemInfo = true);

    SceneInfoService *sceneInfo() { return &sceneInfo_; }

private:
    SceneInfoService sceneInfo_{};
    ItemInfoService itemInfo_{};
    std::vector<SceneItem> objects_;
    std::vector<SceneItem> cameras_;
};

constexpr ItemId FIRST_OBJECT_ID = 0x10000001u;
constexpr ItemId FIRST_CAMERA_ID = 0x30000001u;

} // namespace harness

#endif
