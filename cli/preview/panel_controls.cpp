/*
 * Finds the panel's controls by their kind and order, reads them into settings and checks values
 * the page wants to set.
 */
#include "cli/preview/panel_controls.h"

#include "cli/preview/number_text.h"

#include <cfloat>
#include <cmath>

namespace cli::preview {

const ControlView *nthOfKind(const PanelView &view, int32_t kind, int nth) {
    // `nth` counts down on matches only: with 1, the first match lowers it to 0 and the second is
    // returned.
    for (const ControlView &control : view.controls)
        if (control.kind == kind && nth-- == 0)
            return &control;
    return nullptr;
}

// A control the view lacks leaves its setting at the default.
PanelSettings readPanelControls(const PanelView &view) {
    PanelSettings s;
    const ControlView *nearList = nthOfKind(view, DESC_ITEM_LIST, 0);
    const ControlView *farList = nthOfKind(view, DESC_ITEM_LIST, 1);
    const ControlView *area = nthOfKind(view, DESC_FLOAT, 0);
    const ControlView *blur = nthOfKind(view, DESC_MINI_SLIDER, 0);
    if (nearList != nullptr)
        s.nearItem = static_cast<ItemId>(nearList->intValue);
    if (farList != nullptr)
        s.farItem = static_cast<ItemId>(farList->intValue);
    if (area != nullptr)
        s.focusArea = area->floatValue;
    if (blur != nullptr)
        s.blurAmount = blur->intValue;
    return s;
}

std::string controlValueError(const ControlView &control, double value,
                              const std::function<bool(ItemId)> &listed) {
    // Comes first because NaN would slip through the range comparisons below.
    if (!std::isfinite(value))
        return control.label + ": not a finite number";
    if (control.kind == DESC_FLOAT)
        return std::fabs(value) > FLT_MAX ? control.label + ": out of range" : "";
    if (value != std::floor(value))
        return control.label + ": a whole number is needed";
    if (control.kind == DESC_ITEM_LIST) {
        // 0 passes without being looked up. Other ids are checked for range before the cast, since
        // converting a double that does not fit is undefined.
        if (value != 0 && (value < 0 || value > UINT32_MAX || !listed(static_cast<ItemId>(value))))
            return control.label + ": no such object";
    } else if (control.kind == DESC_MINI_SLIDER) {
        // The slider carries its own limits: with 0 and 100 there, 101 is refused with "from 0 to
        // 100".
        const double lowest = static_cast<double>(control.words[1]);
        const double highest = static_cast<double>(control.words[2]);
        if (value < lowest || value > highest)
            return control.label + ": from " + numberText(lowest) + " to " + numberText(highest);
    } else if (value < INT32_MIN || value > INT32_MAX) {
        return control.label + ": out of range";
    }
    return "";
}

} // namespace cli::preview
