// Everything `lensmist render` was asked to do, as given on the command line.
#ifndef LENSMIST_CLI_PLAN_RENDER_REQUEST_H
#define LENSMIST_CLI_PLAN_RENDER_REQUEST_H

#include "cli/plan/image_options.h"

#include <optional>
#include <string>

namespace cli {

struct RenderRequest {
    std::string colorPath;
    std::string depthPath; // empty: the depth comes from the color file
    std::string outputPath;
    std::string depthChannel;
    ImageOptions image; // depth convention, color space, quality
    std::string focusMapPath;
    std::string contactSheetPath;
    std::string scenePath;
    std::string settingsPath;
    std::string modulePath; // empty: LENSMIST_MODULE, else the module beside the tool

    std::optional<std::string> nearName;
    std::optional<std::string> farName;
    std::optional<double> nearDepth;
    std::optional<double> farDepth;
    std::optional<double> focusArea;
    std::optional<int> blurAmount;
    std::optional<bool> fields;
    std::optional<double> startTime;
    std::optional<double> endTime;
    std::optional<std::string> frames;

    // Frames at once, and for each frame its bands (module) or threads (direct).
    int jobs = 1;
    // "module" or "direct"; empty: the module with --module, else direct.
    std::string engine;
    bool quiet = false;
    bool skipExisting = false; // leave out frames whose outputs all exist
    bool force = false;        // replace read-only outputs
    bool noSync = false;       // outputs take their names without waiting for the disk
};

// Throws ToolError (usage) for option values the render cannot take: a depth
// or a time that is not finite, a negative depth, a name the host cannot
// hold, a focus object given both by name and by depth, times with --frames,
// an unknown engine, --module with the direct engine. --focus-area and --blur
// are checked as they are parsed; the frame range and the path patterns are
// FramePlan's.
void checkRenderRequest(const RenderRequest &request);

// The engine the render runs: --engine when given, else the module when
// --module names one, else the direct engine.
std::string engineOf(const RenderRequest &request);

} // namespace cli

#endif
