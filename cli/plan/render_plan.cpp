/*
 * Turns a parsed request into a PreparedRender, or throws a ToolError with the exit code and
 * message for the user. prepareRender takes the full path, and its steps build on each other: the
 * scene gives the frame jobs, the jobs give the input and output checks, the checked targets
 * receive their encodings, and the engine's settings come last. prepareFrame is the shorter path,
 * without output targets and with an optional scene already in memory. checkSideOutput then guards
 * one more file against the inputs and targets a finished plan has collected.
 */
#include "cli/plan/render_plan.h"

#include "cli/base/interrupt.h"
#include "cli/base/tool_error.h"
#include "cli/engine/built_in_settings.h"
#include "cli/output/output_target.h"
#include "cli/plan/input_files.h"
#include "cli/plan/settings_override.h"
#include "cli/plan/settings_reading.h"
#include "cli/plan/written_frames.h"
#include "cli/scene/focus_points.h"
#include "harness/host_error.h"
#include "harness/settings_file.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace cli {

namespace {

// Compares device and inode, so two spellings, a symbolic link and its target, or two hard links
// count as one file. If either path cannot be examined the answer is false; an output that does
// not exist yet must therefore be compared by name as well.
bool sameFile(const std::string &a, const std::string &b) {
    struct stat first {
    }, second{};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The name a file is known by whatever the spelling of its folder: the folder
// with its links resolved, then the file's own name.
std::string canonicalName(const std::string &filePath) {
    char resolved[PATH_MAX];
    const std::string folder = cli::output::folderOf(filePath);
    // Resolving the folder alone lets this work for a file that is not there yet. With `link`
    // pointing to /data/out, "link/a.png" and "/data/out/a.png" both give "/data/out/a.png". A
    // folder that cannot be resolved leaves the path as given.
    if (realpath(folder.c_str(), resolved) == nullptr)
        return filePath;
    return std::string(resolved) + "/" + cli::output::fileNameOf(filePath);
}

void requireInput(const RenderRequest &request, const std::string &path, const std::string &role,
                  const std::string &given) {
    try {
        requireReadableFile(path, role);
    } catch (const ToolError &error) {
        // `path` is one frame's file and `given` the path as typed. The hint is added when a name
        // such as color_####.png was used without --frames; otherwise the error goes on unchanged.
        // The exit code stays the same in both cases.
        if (request.frames || !holdsFrameNumber(given))
            throw;
        throw ToolError(error.code(), std::string(error.what()) +
                                          "; its name holds a frame number: add --frames A-B "
                                          "to render those frames of a sequence");
    }
}

// Inputs must exist and every output be writable before any frame is rendered
// (with --skip-existing, a frame written already keeps its files, read-only or
// not); no output may replace an input or another output of the render.
OutputTargets checkFiles(const RenderRequest &request, const std::vector<FrameJob> &jobs) {
    std::set<std::string> inputs;
    for (const FrameJob &job : jobs) {
        requireInput(request, job.colorPath, "color file", request.colorPath);
        if (job.depthPath != job.colorPath)
            requireInput(request, job.depthPath, "depth file", request.depthPath);
        inputs.insert(job.colorPath);
        inputs.insert(job.depthPath);
    }
    // Each input's identity once, so that a long sequence's outputs are each
    // checked against every input at the cost of one lookup.
    std::map<std::pair<dev_t, ino_t>, std::string> inputIdentities;
    // The set is walked in name order and emplace keeps an entry that is already there, so a file
    // reached under two names is reported by the first of them.
    for (const std::string &input : inputs) {
        struct stat status {};
        if (stat(input.c_str(), &status) == 0)
            inputIdentities.emplace(std::pair{status.st_dev, status.st_ino}, input);
    }
    // The input an output would replace, the first by name of those it would.
    const auto replacedInput = [&](const std::string &given,
                                   const std::string &filePath) -> std::optional<std::string> {
        std::optional<std::string> found;
        const auto consider = [&](const std::string &input) {
            if (!found || input < *found)
                found = input;
        };
        // Names are compared first, both as typed and as examineOutput resolved them, since the
        // lookup by identity below works only when the output already exists.
        for (const std::string *name : {&given, &filePath})
            if (inputs.count(*name) != 0)
                consider(*name);
        struct stat status {};
        // Finds an input that the output reaches under another name, such as through a hard link.
        // `consider` keeps the smaller name, so the message does not depend on which test matched.
        if (stat(filePath.c_str(), &status) == 0) {
            const auto same = inputIdentities.find(std::pair{status.st_dev, status.st_ino});
            if (same != inputIdentities.end())
                consider(same->second);
        }
        return found;
    };
    OutputTargets targets;
    std::set<std::string> written;
    for (const FrameJob &job : jobs) {
        const bool leftAlone = request.skipExisting && frameWritten(job);
        for (const auto &[option, path] :
             {std::pair{"-o", &job.outputPath}, std::pair{"--focus-map", &job.focusMapPath},
              std::pair{"--contact-sheet", &job.contactSheetPath}}) {
            if (path->empty())
                continue;
            // Compares the text as typed. It also catches "-" asked for twice, which the test by
            // canonical name further down skips because standard output has no file name.
            if (targets.count(*path) != 0)
                throw ToolError(EXIT_USAGE, "the render would write " + *path + " twice");
            OutputRules rules;
            rules.force = request.force || leftAlone;
            rules.sync = !request.noSync;
            OutputTarget target = examineOutput(*path, option, rules);
            if (target.kind != OutputKind::StandardOutput) {
                if (const std::optional<std::string> input = replacedInput(*path, target.filePath))
                    throw ToolError(EXIT_USAGE,
                                    "the output " + *path + " would replace the input " + *input);
                // insert reports false when the name is already there: two spellings of one
                // folder, or a link to it, lead to the same canonical name even though `*path`
                // differed.
                if (!written.insert(canonicalName(target.filePath)).second)
                    throw ToolError(EXIT_USAGE,
                                    "the render would write " + target.filePath + " twice");
            }
            // Keyed by the path as typed, because setEncodings looks a target up by the job's own
            // outputPath. `target` is moved from and must not be read after this line.
            targets.emplace(*path, std::move(target));
        }
    }
    return targets;
}

// The request's changes to a scene: its fields option and the objects placed
// for --near-depth and --far-depth.
void completeScene(SceneDescription &scene, const RenderRequest &request) {
    if (request.fields)
        scene.fields = *request.fields;
    // Added far first, so that the near object comes first of all.
    if (request.farDepth)
        addDepthObject(scene, FAR_DEPTH_OBJECT, *request.farDepth);
    if (request.nearDepth)
        addDepthObject(scene, NEAR_DEPTH_OBJECT, *request.nearDepth);
}

// Without a scene file the frame still gets one camera. completeScene runs in both cases, so
// --fields and the two depth options work with and without a file.
SceneDescription sceneFor(const RenderRequest &request) {
    SceneDescription scene;
    if (!request.scenePath.empty())
        scene = loadSceneFile(request.scenePath);
    else
        scene.cameras.push_back({"Camera", {{0.0, 0.0, 0.0, 0.0}}});
    completeScene(scene, request);
    return scene;
}

// The module's own defaults, or a settings file read by the module, then the
// flags; what the settings file holds that the module treats specially goes
// to `warnings`.
harness::FilterSettings settingsFor(const RenderRequest &request, const harness::ModuleFile &module,
                                    std::vector<std::string> &warnings) {
    // Declared before the host that receives it, so it is destroyed after the host.
    harness::HostServices services;
    harness::FilterHost host(module, services);
    harness::FilterSettings base;
    try {
        host.requireHandler();
        if (!request.settingsPath.empty()) {
            const SettingsReading reading = readSettingsWithModule(host, request.settingsPath);
            // The two flags say which amounts the command line sets itself, so the warnings can
            // take into account that those values of the file will be overridden.
            warnings = settingsWarnings(
                reading, {request.focusArea.has_value(), request.blurAmount.has_value()});
            base = reading.held;
        } else {
            // With no settings file, the defaults are read from a newly created instance of the
            // module rather than from a list kept here.
            harness::FilterInstance probe = host.createInstance();
            base = harness::readInstanceSettings(host, probe.get());
        }
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }
    // The options are laid over the base last, so they win over both the file and the defaults.
    return overrideSettings(base, request);
}

// The same without a module: the instance code built into the tool holds them.
harness::FilterSettings builtInSettingsFor(const RenderRequest &request,
                                           std::vector<std::string> &warnings) {
    try {
        harness::FilterSettings base;
        if (!request.settingsPath.empty()) {
            const SettingsReading reading = readSettingsBuiltIn(request.settingsPath);
            warnings = settingsWarnings(
                reading, {request.focusArea.has_value(), request.blurAmount.has_value()});
            base = reading.held;
        } else {
            base = builtInDefaults("");
        }
        return builtInHeld(overrideSettings(base, request));
    } catch (const harness::HostError &error) {
        // No module is loaded on this path, so a failure is reported as an input error, where
        // settingsFor uses EXIT_MODULE.
        throw ToolError(EXIT_INPUT, error.what());
    }
}

// --quality means something only for a JPEG or WebP output.
void checkQualityUse(const RenderRequest &request) {
    if (!request.image.quality)
        return;
    // One fitting output is enough: `-o a.png --contact-sheet b.jpg --quality 80` passes, while
    // the same request with b.png reaches the throw below.
    for (const std::string *path :
         {&request.outputPath, &request.focusMapPath, &request.contactSheetPath}) {
        const cli::image::ImageFormat format = outputFormatOf(*path);
        if (format == cli::image::ImageFormat::Jpeg || format == cli::image::ImageFormat::WebP)
            return;
    }
    throw ToolError(EXIT_USAGE, "--quality is for .jpg and .webp outputs; the render writes none");
}

// The quality for every output; the color space conversion back for the result only
// (the focus map and contact sheet are pictures for a person, in sRGB).
void setEncodings(PreparedRender &prepared) {
    // Requires the targets from checkFiles and the conventions to be in place already; with no
    // targets there is nothing to set.
    for (auto &[path, target] : prepared.targets)
        target.quality = prepared.conventions.quality;
    const auto &color = prepared.conventions.color;
    for (const FrameJob &job : prepared.jobs) {
        const auto found = prepared.targets.find(job.outputPath);
        if (found == prepared.targets.end())
            continue; // no -o (the preview without one)
        OutputTarget &result = found->second;
        const bool floats = result.format == cli::image::ImageFormat::OpenExr ||
                            result.format == cli::image::ImageFormat::Hdr;
        // A missing way back to the color space stops the render only for .exr and .hdr results.
        // The other formats do not need it, which is why the message proposes an 8-bit one.
        if (floats && color && !color->backProblem().empty())
            throw ToolError(EXIT_USAGE, "-o " + job.outputPath + ": " + color->backProblem() +
                                            "; write the result as an 8-bit format instead");
        result.colorBack = color;
    }
}

// The module the engine loads (none for the direct engine) and the settings.
void prepareEngine(PreparedRender &prepared, const RenderRequest &request,
                   const ModuleChoice &module) {
    const bool direct = engineOf(request) == "direct";
    if (!direct) {
        // The module must be loaded before the settings, which are read through
        // `prepared.module->file()`. The plan owns it from here on; for the direct engine the
        // pointer stays null.
        prepared.module = std::make_unique<LoadedModule>(module);
        // Counts as an input so that checkSideOutput refuses to write over the module file.
        prepared.inputs.insert(module.path);
    }
    prepared.settings =
        direct ? builtInSettingsFor(request, prepared.settingsFileWarnings)
               : settingsFor(request, prepared.module->file(), prepared.settingsFileWarnings);
}

} // namespace

// Cheap checks on the request and its names come first, then the files, and the module is loaded
// last, so a mistyped path is reported before any module code runs. The order also follows the
// data: jobs need the scene, checkFiles needs the jobs, and setEncodings needs the targets and the
// conventions.
PreparedRender prepareRender(const RenderRequest &request, const PlanNeeds &needs) {
    checkRenderRequest(request);
    // A caller that does not require an output skips the name checks when the request has no -o.
    const bool anyOutput = needs.outputRequired || !request.outputPath.empty();
    const FramePlan plan(request, anyOutput);
    if (anyOutput)
        checkOutputNames(request.outputPath, request.focusMapPath, request.contactSheetPath,
                         request.frames.has_value());
    if (!request.scenePath.empty())
        requireReadableFile(request.scenePath, "scene file");
    if (!request.settingsPath.empty())
        requireReadableFile(request.settingsPath, "settings file");
    checkQualityUse(request);
    PreparedRender prepared;
    prepared.conventions = prepareImageConventions(request.image);
    prepared.scene = sceneFor(request);
    prepared.jobs = plan.jobs(prepared.scene);
    setFramesPlanned(static_cast<int>(prepared.jobs.size()));
    prepared.targets = checkFiles(request, prepared.jobs);
    setEncodings(prepared);

    // The module is chosen for either engine, but prepareEngine loads it only when the engine is
    // not the direct one.
    prepareEngine(prepared, request, chooseModule(request.modulePath));
    // These paths, with the scene and settings files below, are what checkSideOutput later
    // protects from being overwritten.
    for (const FrameJob &job : prepared.jobs)
        prepared.inputs.insert({job.colorPath, job.depthPath});
    for (const std::string *path : {&request.scenePath, &request.settingsPath})
        if (!path->empty())
            prepared.inputs.insert(*path);
    return prepared;
}

// A null `scene` means the request's scene file is read; otherwise the given scene is copied
// before completeScene changes it, so the caller's stays as it was. checkFiles is not called:
// `targets` stays empty and the frame's files are not added to `inputs`, so a plan from here gives
// checkSideOutput little to compare with.
PreparedRender prepareFrame(const RenderRequest &request, const ModuleChoice &module,
                            const SceneDescription *scene) {
    checkRenderRequest(request);
    if (scene == nullptr && !request.scenePath.empty())
        requireReadableFile(request.scenePath, "scene file");
    if (!request.settingsPath.empty())
        requireReadableFile(request.settingsPath, "settings file");
    PreparedRender prepared;
    prepared.conventions = prepareImageConventions(request.image);
    if (scene != nullptr) {
        prepared.scene = *scene;
        completeScene(prepared.scene, request);
    } else {
        prepared.scene = sceneFor(request);
    }
    prepared.jobs = FramePlan(request, false).jobs(prepared.scene);
    prepareEngine(prepared, request, module);
    return prepared;
}

// Call it with a plan from prepareRender, before the file is written. `role` is just the word for
// the file in the messages.
void checkSideOutput(const PreparedRender &plan, const std::string &path, const std::string &role) {
    struct stat folder {};
    const std::string parent = cli::output::folderOf(path);
    if (stat(parent.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        throw ToolError(EXIT_OUTPUT, "the folder " + parent + " for the " + role + " " + path +
                                         " does not exist");
    for (const std::string &input : plan.inputs)
        if (path == input || sameFile(path, input))
            throw ToolError(EXIT_USAGE,
                            "the " + role + " " + path + " would replace the input " + input);
    // Three comparisons, because one alone misses cases: the text as typed, the canonical name for
    // two spellings of a file that does not exist yet, and the identity for links between existing
    // files. Standard output is left out, as it has no file to collide with.
    const std::string name = canonicalName(path);
    for (const auto &[given, target] : plan.targets)
        if (target.kind != OutputKind::StandardOutput &&
            (path == given || name == canonicalName(target.filePath) ||
             sameFile(path, target.filePath)))
            throw ToolError(EXIT_USAGE, "the " + role + " " + path +
                                            " would be the same file as the output " + given);
}

// Runs the whole preparation, including loading the module when the engine needs it, and keeps
// just the jobs. It therefore fails on the same problems as a real render's preparation; the
// module is released on return.
std::vector<FrameJob> checkRender(const RenderRequest &request) {
    return prepareRender(request).jobs;
}

} // namespace cli
