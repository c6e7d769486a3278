/*
 * Keeps a scene with two movable focus points, moves them on clicks and measures focus depths
 * against it. The constructor fixes the scene description, the item list and the point ids; later
 * only the point depths, the built scene and the host services change, and the mutex guards those.
 * A click measures the current depths first, decides which points move, and returns the lists that
 * must change. The other methods read the points back as depths, as a scene or as command-line
 * options.
 */
#include "cli/preview/click_points.h"

#include "cli/engine/focus_map.h"
#include "cli/preview/number_text.h"
#include "cli/scene/focus_points.h"
#include "depth/focus_objects.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace cli::preview {

namespace {

// Cuts the name to one byte less than the field, so the zeros written first always leave a
// terminator.
void copyNameField(char (&field)[NAME_FIELD_SIZE], const std::string &name) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
}

} // namespace

ClickPoints::ClickPoints(SceneDescription scene, double nearDepth, double farDepth)
    : description_(std::move(scene)) {
    nearPointDepth_ = nearDepth;
    farPointDepth_ = farDepth;
    std::vector<SceneItemDescription> &objects = description_.objects;
    // Objects already bearing the points' names are removed, or a lookup by name could find the
    // old one instead of the point added below.
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [](const SceneItemDescription &object) {
                                     return object.name == NEAR_DEPTH_OBJECT ||
                                            object.name == FAR_DEPTH_OBJECT;
                                 }),
                  objects.end());
    // Far is added before near so that near ends up first; the ids taken from items 0 and 1 below
    // and placedScene() rely on that order.
    addDepthObject(description_, FAR_DEPTH_OBJECT, farDepth);
    addDepthObject(description_, NEAR_DEPTH_OBJECT, nearDepth);
    buildScene(description_, scene_);
    scene_.attachTo(services_);
    for (const harness::SceneItem &object : scene_.objects())
        items_.push_back({object.id, object.name,
                          object.name == NEAR_DEPTH_OBJECT || object.name == FAR_DEPTH_OBJECT});
    nearPoint_ = items_.at(0).id;
    farPoint_ = items_.at(1).id;
}

// Takes no lock, since the item list is not changed after construction. The pointer stays valid as
// long as this object lives; an unknown id gives nullptr.
const ListItem *ClickPoints::item(ItemId id) const {
    for (const ListItem &listed : items_)
        if (listed.id == id)
            return &listed;
    return nullptr;
}

PanelSettings ClickPoints::measure(PanelSettings controls, const ShownFrame &frame) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return measureLocked(std::move(controls), frame);
}

// The caller must hold the mutex. click() calls this directly because locking the non-recursive
// mutex again through measure() would be undefined behavior.
PanelSettings ClickPoints::measureLocked(PanelSettings s, const ShownFrame &shown) const {
    // An id not in the list leaves the name that came with the controls.
    if (const ListItem *found = item(s.nearItem))
        s.nearName = found->name;
    if (const ListItem *found = item(s.farItem))
        s.farName = found->name;

    // The module finds its focus objects again by name: the depths follow it.
    DepthBlurInstance record{};
    copyNameField(record.nearName, s.nearName);
    copyNameField(record.farName, s.farName);
    FrameBufferAccess frame{};
    frame.width = shown.inputs.color.width;
    frame.height = shown.inputs.color.height;
    frame.startTime = shown.job.startTime;
    frame.endTime = shown.job.endTime;
    // Makes this object's services the current host until the method returns, so it has to come
    // before the depth computation.
    harness::ScopedCurrentHost current(services_);
    const FocusDepths depths =
        computeFocusDepths(record, frame, harness::HostServices::lookupFunction());
    // Drops what the measurement logged, so messages do not pile up from call to call.
    services_.log().clear();
    s.nearDepth = depths.nearDepth;
    s.farDepth = depths.farDepth;
    return s;
}

// Builds a scratch scene with the same cameras and one object at `depth`, then takes that object's
// keys. A moved point thus gets its keys the same way as one placed at the start.
std::vector<harness::PositionKey> ClickPoints::pointKeys(double depth) const {
    SceneDescription scene;
    scene.cameras = description_.cameras;
    addDepthObject(scene, "point", depth);
    return scene.objects.front().keys;
}

ListChange ClickPoints::click(double nearest, double farthest, bool widen,
                              const PanelSettings &controls, const ShownFrame &frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    const PanelSettings now = measureLocked(controls, frame);
    bool moveNear = true, moveFar = true;
    // With depths 4 and 9, a click at 2 moves only near and one at 12 only far; one at 6 moves
    // neither. If near lies behind far, say 8 and 4, a click at 6 would pass both tests, and the
    // last condition lets only near move.
    if (widen) {
        moveNear = nearest < now.nearDepth;
        moveFar = farthest > now.farDepth && !(moveNear && nearest == farthest);
    }
    ListChange change;
    // A point that also serves the other list keeps that list where it was.
    if (moveNear && !moveFar && now.farItem == nearPoint_) {
        // If both lists use the near point at 4 and a widening click hits 2, the far point takes
        // over 4 and the far list, then near moves to 2. This must run before the moves below,
        // which overwrite the old depth.
        farPointDepth_ = nearPointDepth_;
        scene_.setObjectKeys(farPoint_, pointKeys(farPointDepth_));
        change.farList = farPoint_;
    }
    // The same the other way round: the near point takes over the far point's depth before far
    // moves away.
    if (moveFar && !moveNear && now.nearItem == farPoint_) {
        nearPointDepth_ = farPointDepth_;
        scene_.setObjectKeys(nearPoint_, pointKeys(nearPointDepth_));
        change.nearList = nearPoint_;
    }
    if (moveNear) {
        nearPointDepth_ = nearest;
        scene_.setObjectKeys(nearPoint_, pointKeys(nearest));
        change.nearList = nearPoint_;
    }
    if (moveFar) {
        farPointDepth_ = farthest;
        scene_.setObjectKeys(farPoint_, pointKeys(farthest));
        change.farList = farPoint_;
    }
    // A list left without a value keeps the item it has.
    return change;
}

double ClickPoints::nearPointDepth() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return nearPointDepth_;
}

double ClickPoints::farPointDepth() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return farPointDepth_;
}

std::optional<double> ClickPoints::pointDepth(ItemId id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (id == nearPoint_)
        return nearPointDepth_;
    if (id == farPoint_)
        return farPointDepth_;
    return std::nullopt;
}

SceneDescription ClickPoints::placedScene() const {
    // The description can be copied before locking because it does not change after construction;
    // only the depths need the lock.
    SceneDescription placed = description_;
    std::lock_guard<std::mutex> lock(mutex_);
    // The points were put first: near, then far.
    placed.objects.at(0).keys = pointKeys(nearPointDepth_);
    placed.objects.at(1).keys = pointKeys(farPointDepth_);
    return placed;
}

void ClickPoints::placeIn(harness::Scene &scene) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The ids come from this object's own scene, so the target scene must have given its objects
    // the same ones.
    scene.setObjectKeys(nearPoint_, pointKeys(nearPointDepth_));
    scene.setObjectKeys(farPoint_, pointKeys(farPointDepth_));
}

std::string ClickPoints::pointOptions(const std::string &nearName,
                                      const std::string &farName) const {
    const auto names = [&](const char *point) { return nearName == point || farName == point; };
    std::string options;
    std::lock_guard<std::mutex> lock(mutex_);
    if (names(NEAR_DEPTH_OBJECT))
        options += "--near-depth " + numberText(nearPointDepth_);
    // The separating space is added only when the near option is already there.
    if (names(FAR_DEPTH_OBJECT))
        options +=
            (options.empty() ? "" : " ") + std::string("--far-depth ") + numberText(farPointDepth_);
    return options;
}

cli::image::RgbaImage ClickPoints::focusMap(const harness::FilterSettings &settings,
                                            const ShownFrame &frame) const {
    // The lock covers the whole computation, since the services and their log are shared with
    // measure() and click().
    std::lock_guard<std::mutex> lock(mutex_);
    cli::image::RgbaImage map = cli::focusMap(settings, frame.inputs.depth, frame.job.startTime,
                                              frame.job.endTime, services_);
    services_.log().clear();
    return map;
}

} // namespace cli::preview
