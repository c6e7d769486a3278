// The page's own copy of the scene: its objects and the two focus points a
// click places, where the shown frame's focus depths are measured by the
// module's own focus-depth code. Shared by the server's threads and the
// module's thread.
#ifndef LENSMIST_CLI_PREVIEW_CLICK_POINTS_H
#define LENSMIST_CLI_PREVIEW_CLICK_POINTS_H

#include "cli/image/image_types.h"
#include "cli/preview/panel_controls.h"
#include "cli/preview/shown_frame.h"
#include "cli/scene/scene_file.h"
#include "harness/host_services.h"
#include "harness/scene.h"
#include "harness/settings_file.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cli::preview {

// An object the two lists offer, by its item id in the host's scene.
struct ListItem {
    ItemId id = 0;
    std::string name;
    bool focusPoint = false; // one of the two objects a click places
};

// Which lists a click points at a focus point.
struct ListChange {
    std::optional<ItemId> nearList, farList;
};

class ClickPoints {
public:
    // `scene` gets the two points first, near before far, as `lensmist render`
    // places them for --near-depth and --far-depth, at those depths; the
    // points the plan placed for them give way.
    ClickPoints(SceneDescription scene, double nearDepth, double farDepth);

    // The scene with the two points at their first depths, for the module's own copy.
    const SceneDescription &scene() const { return description_; }
    const std::vector<ListItem> &items() const { return items_; }
    const ListItem *item(ItemId id) const;

    // `controls` with the names of its items and the depths the module finds
    // for them in `frame`.
    PanelSettings measure(PanelSettings controls, const ShownFrame &frame) const;

    // Moves the points for a click on a surface whose depths span [nearest,
    // farthest], on a panel holding `controls` with `frame` shown: the near
    // point to `nearest`, the far one to `farthest`; with `widen` only a
    // point that moves outward. Says where the lists must point.
    ListChange click(double nearest, double farthest, bool widen, const PanelSettings &controls,
                     const ShownFrame &frame);

    double nearPointDepth() const;
    double farPointDepth() const;
    // The depth a list naming `id` focuses at, when `id` is one of the points.
    std::optional<double> pointDepth(ItemId id) const;
    // scene() with the two points where they are now.
    SceneDescription placedScene() const;
    // Places the two points in `scene` (built from scene()) where they are now.
    void placeIn(harness::Scene &scene) const;
    // The options that place the points named by `nearName` and `farName`
    // ("--near-depth 4 --far-depth 9"), or "" when they name none.
    std::string pointOptions(const std::string &nearName, const std::string &farName) const;

    cli::image::RgbaImage focusMap(const harness::FilterSettings &settings,
                                   const ShownFrame &frame) const;

private:
    PanelSettings measureLocked(PanelSettings controls, const ShownFrame &frame) const;
    std::vector<harness::PositionKey> pointKeys(double depth) const;

    SceneDescription description_;
    std::vector<ListItem> items_;
    ItemId nearPoint_ = 0, farPoint_ = 0;

    mutable std::mutex mutex_;
    mutable harness::HostServices services_;
    harness::Scene scene_;
    double nearPointDepth_ = 0.0, farPointDepth_ = 0.0;
};

} // namespace cli::preview

#endif
