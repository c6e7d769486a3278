/*
 * Refuses a render request whose options are out of range or contradict each other. The small
 * helpers each look at one option, let an unset or empty one pass, and otherwise throw a ToolError
 * with the usage exit code that names the option. checkRenderRequest runs its checks in a fixed
 * order and stops at the first failure, so a request with several mistakes reports one at a time.
 * The request is only read, not corrected.
 */
#include "render_request.h"

#include "frame_pattern.h"
#include "host/settings_block.h"
#include "tool_error.h"

#include <cmath>

namespace cli {

namespace {

// The longest focus object's name that a saved settings block carries.
constexpr size_t LONGEST_NAME = SETTINGS_NAME_LONGEST;

// Infinity and NaN both fail here. For the depths this has to run before requireNotNegative,
// because NaN < 0.0 is false and a NaN would pass there.
void requireFinite(const std::optional<double> &value, const char *option) {
    if (value && !std::isfinite(*value))
        throw ToolError(EXIT_USAGE, std::string(option) + " must be a finite number");
}

// 0 passes, and so does -0.0, which does not compare below 0.0.
void requireNotNegative(const std::optional<double> &value, const char *option) {
    if (value && *value < 0.0)
        throw ToolError(EXIT_USAGE,
                        std::string(option) + " must be 0 or more (a distance from the camera)");
}

void checkName(const std::optional<std::string> &name, const char *option) {
    if (!name)
        return;
    // size() counts bytes, so a character stored in two bytes counts twice towards the limit.
    if (name->size() > LONGEST_NAME)
        throw ToolError(EXIT_USAGE, std::string(option) + ": a focus object's name holds at most " +
                                        std::to_string(LONGEST_NAME) + " bytes");
    // A std::string can carry a zero byte, but a zero-terminated name field would end at it and
    // stand for a shorter name.
    if (name->find('\0') != std::string::npos)
        throw ToolError(EXIT_USAGE, std::string(option) + ": a name cannot hold a zero byte");
}

// An empty path passes, as it names no file to overwrite. With frames 1 and 2, "out.png" would be
// the same file twice, while "out.%04d.png" gives each frame its own.
void requireFrameNumber(const std::string &path, const char *what) {
    if (!path.empty() && !FramePattern(path).hasFrameNumber())
        throw ToolError(EXIT_USAGE, std::string(what) + " \"" + path +
                                        "\" needs a frame number (#### or %04d) with --frames, "
                                        "or every frame would overwrite it");
}

} // namespace

void checkRenderRequest(const RenderRequest &request) {
    requireFinite(request.focusArea, "--focus-area");
    requireFinite(request.nearDepth, "--near-depth");
    requireFinite(request.farDepth, "--far-depth");
    requireFinite(request.startTime, "--start");
    requireFinite(request.endTime, "--end");
    requireNotNegative(request.nearDepth, "--near-depth");
    requireNotNegative(request.farDepth, "--far-depth");
    if (request.blurAmount && *request.blurAmount < 0)
        throw ToolError(EXIT_USAGE, "--blur must be 0 or more (the largest box radius in pixels)");
    if (request.jobs < 1)
        throw ToolError(EXIT_USAGE, "-j must be 1 or more");
    if (request.engine != "module" && request.engine != "direct")
        throw ToolError(EXIT_USAGE,
                        "--engine must be module or direct, not \"" + request.engine + "\"");
    if (request.engine == "direct" && request.moduleGiven)
        throw ToolError(EXIT_USAGE, "--module cannot be used with --engine direct: the direct "
                                    "engine computes the module's pixels without loading a module");
    checkName(request.nearName, "--near");
    checkName(request.farName, "--far");
    if (request.nearName && request.nearDepth)
        throw ToolError(EXIT_USAGE, "give the near focus by --near or by --near-depth, not both");
    if (request.farName && request.farDepth)
        throw ToolError(EXIT_USAGE, "give the far focus by --far or by --far-depth, not both");
    // Reached only when neither focus is given both by name and by depth, so the advice to use the
    // depth options cannot itself lead to a clash.
    if ((request.nearName || request.farName) && request.scenePath.empty())
        throw ToolError(EXIT_USAGE, "--near and --far name objects of a scene: give --scene FILE, "
                                    "or use --near-depth and --far-depth");

    // The parsed range is dropped, so the call matters here only for what it rejects. Without
    // --frames no path is treated as a pattern in this function.
    if (request.frames) {
        parseFrameRange(*request.frames);
        if (request.startTime || request.endTime)
            throw ToolError(EXIT_USAGE, "--start and --end are for a single frame; with --frames "
                                        "each frame's time comes from the scene's frame rate");
        requireFrameNumber(request.outputPath, "the output");
        requireFrameNumber(request.focusMapPath, "--focus-map");
        requireFrameNumber(request.contactSheetPath, "--contact-sheet");
    }
    // The input paths are parsed now, so that a bad % sequence is a usage error up front.
    if (request.frames)
        for (const std::string *path : {&request.colorPath, &request.depthPath})
            static_cast<void>(FramePattern(*path));
}

} // namespace cli
