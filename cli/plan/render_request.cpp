/*
 * Refuses option values and combinations a render cannot take, throwing at the first one found,
 * and settles which engine a request means. The checks are independent and leave the request as it
 * is, so their order decides just which message a user with several mistakes sees. engineOf checks
 * nothing itself: a nonempty engine comes back as given, so an unknown one is caught only where
 * checkRenderRequest runs too.
 */
#include "cli/plan/render_request.h"

#include "cli/scene/host_text.h"
#include "cli/base/tool_error.h"

#include <cmath>

namespace cli {

namespace {

void requireFinite(const std::optional<double> &value, const char *option) {
    if (value && !std::isfinite(*value))
        throw ToolError(EXIT_USAGE, std::string(option) + " must be a finite number");
}

// NaN < 0.0 is false, so NaN would pass here; requireFinite has to see the same value as well.
// Zero is accepted.
void requireNotNegative(const std::optional<double> &value, const char *option) {
    if (value && *value < 0.0)
        throw ToolError(EXIT_USAGE,
                        std::string(option) + " must be 0 or more (a distance from the camera)");
}

} // namespace

void checkRenderRequest(const RenderRequest &request) {
    requireFinite(request.nearDepth, "--near-depth");
    requireFinite(request.farDepth, "--far-depth");
    requireFinite(request.startTime, "--start");
    requireFinite(request.endTime, "--end");
    requireNotNegative(request.nearDepth, "--near-depth");
    requireNotNegative(request.farDepth, "--far-depth");
    if (request.jobs < 1)
        throw ToolError(EXIT_USAGE, "-j must be 1 or more");
    if (!request.engine.empty() && request.engine != "module" && request.engine != "direct")
        throw ToolError(EXIT_USAGE,
                        "--engine must be module or direct, not \"" + request.engine + "\"");
    if (request.engine == "direct" && !request.modulePath.empty())
        throw ToolError(EXIT_USAGE, "--module cannot be used with --engine direct: the direct "
                                    "engine computes the module's pixels without loading a module");
    // Called for its throw alone: nothing it returns is kept, so the request still holds the name
    // as the user typed it.
    if (request.nearName)
        focusNameForHost(*request.nearName, "--near");
    if (request.farName)
        focusNameForHost(*request.farName, "--far");
    if (request.nearName && request.nearDepth)
        throw ToolError(EXIT_USAGE, "give the near focus by --near or by --near-depth, not both");
    if (request.farName && request.farDepth)
        throw ToolError(EXIT_USAGE, "give the far focus by --far or by --far-depth, not both");
    // One name is enough to need the scene: --near NAME with --far-depth 8 is refused without
    // --scene too.
    if ((request.nearName || request.farName) && request.scenePath.empty())
        throw ToolError(EXIT_USAGE, "--near and --far name objects of a scene: give --scene FILE, "
                                    "or use --near-depth and --far-depth");

    if (request.frames && (request.startTime || request.endTime))
        throw ToolError(EXIT_USAGE, "--start and --end are for a single frame; with --frames "
                                    "each frame's time comes from the scene's frame rate");
}

std::string engineOf(const RenderRequest &request) {
    if (!request.engine.empty())
        return request.engine;
    return request.modulePath.empty() ? "direct" : "module";
}

} // namespace cli
