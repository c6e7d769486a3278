// The settings a render works with: a base block with the command line's values over it.
#ifndef LENSMIST_CLI_PLAN_SETTINGS_OVERRIDE_H
#define LENSMIST_CLI_PLAN_SETTINGS_OVERRIDE_H

#include "cli/plan/render_request.h"
#include "harness/settings_file.h"

namespace cli {

// The settings after the request's flags: focus area, blur and names (in the
// host's text) override those of `base` (the module's defaults or a settings file).
harness::FilterSettings overrideSettings(harness::FilterSettings base,
                                         const RenderRequest &request);

} // namespace cli

#endif
