// The `lensmist render` command line that gives the frame the page shows.
#ifndef LENSMIST_CLI_PREVIEW_RENDER_LINE_H
#define LENSMIST_CLI_PREVIEW_RENDER_LINE_H

#include "cli/preview/click_points.h"
#include "cli/preview/panel_controls.h"
#include "cli/preview/preview_options.h"

#include <string>
#include <vector>

namespace cli::preview {

std::vector<std::string> renderCommandLine(const PreviewOptions &options,
                                           const PanelSettings &settings,
                                           const ClickPoints &points);

} // namespace cli::preview

#endif
