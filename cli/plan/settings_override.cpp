/*
 * Lays the values present in the request over a by-value copy of the base settings and returns
 * that copy; a field the request leaves out keeps what the base held.
 */
#include "cli/plan/settings_override.h"

#include "cli/scene/focus_points.h"
#include "cli/scene/host_text.h"

namespace cli {

harness::FilterSettings overrideSettings(harness::FilterSettings base,
                                         const RenderRequest &request) {
    if (request.focusArea)
        base.focusArea = *request.focusArea;
    if (request.blurAmount)
        base.blurAmount = *request.blurAmount;
    // A given name wins over a given depth.
    if (request.nearName)
        base.nearName = focusNameForHost(*request.nearName, "--near");
    else if (request.nearDepth)
        base.nearName = NEAR_DEPTH_OBJECT;
    if (request.farName)
        base.farName = focusNameForHost(*request.farName, "--far");
    else if (request.farDepth)
        base.farName = FAR_DEPTH_OBJECT;
    return base;
}

} // namespace cli
