// The open options panel's controls as the module lays them out: the two
// object lists, the focus area field and the blur slider.
#ifndef LENSMIST_CLI_PREVIEW_PANEL_CONTROLS_H
#define LENSMIST_CLI_PREVIEW_PANEL_CONTROLS_H

#include "cli/preview/web_panel_user.h"

#include <cstdint>
#include <functional>
#include <string>

namespace cli::preview {

// What the panel holds now, read as the module's pass would read it.
struct PanelSettings {
    ItemId nearItem = 0;
    ItemId farItem = 0;
    double focusArea = 0.0;
    int32_t blurAmount = 0;
    std::string nearName, farName;
    double nearDepth = 0.0; // from the module's own focus-depth code
    double farDepth = 0.0;
};

// The `nth` control of `kind` (0 first), or null.
const ControlView *nthOfKind(const PanelView &view, int32_t kind, int nth);

// The lists' items, the focus area and the blur of `view`; names and depths
// are left for the scene to fill in.
PanelSettings readPanelControls(const PanelView &view);

// Why `control` cannot take `value`, or "" when it can; `listed` tells an
// object id the lists offer.
std::string controlValueError(const ControlView &control, double value,
                              const std::function<bool(ItemId)> &listed);

} // namespace cli::preview

#endif
