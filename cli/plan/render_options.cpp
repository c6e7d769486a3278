#include "cli/plan/render_options.h"

#include "cli/engine/parallel_rows.h"
#include "cli/plan/module_choice.h"
#include "cli/plan/option_values.h"
#include "cli/base/tool_error.h"

#include <CLI/CLI.hpp>

namespace cli {

void addBlurOptions(CLI::App &app, std::optional<double> &focusArea,
                    std::optional<int> &blurAmount) {
    app.add_option("--focus-area", focusArea,
                   "Depth of focus area: the depth over which the blur\n"
                   "grows to its full amount (default 0: at once)")
        ->type_name("DEPTH")
        ->check(numberValue("a depth"));
    app.add_option("--blur", blurAmount,
                   "Amount of blur: the largest box radius in pixels (default 3)")
        ->type_name("PIXELS")
        ->check(wholeNumber("the largest box radius in pixels"));
}

void addFrameTimingOptions(CLI::App &app, std::optional<bool> &fields,
                           std::optional<double> &startTime, std::optional<double> &endTime) {
    CLI::Option *inFields = app.add_flag_callback(
        "--fields", [&fields] { fields = true; },
        "render in fields (boxes take the rows of one field);\n"
        "default: the scene's render options");
    app.add_flag_callback(
           "--no-fields", [&fields] { fields = false; },
           "render whole frames, whatever the scene says")
        ->excludes(inFields);
    app.add_option("--start", startTime,
                   "start time of the frame in seconds (default 0; given alone,\n"
                   "the end time is the same)")
        ->type_name("SECONDS")
        ->check(numberValue("a time in seconds"));
    app.add_option("--end", endTime,
                   "end time of the frame in seconds (default: the start; given\n"
                   "alone, the start time is the same)")
        ->type_name("SECONDS")
        ->check(numberValue("a time in seconds"));
}

void addRenderOptions(CLI::App &render, RenderRequest &r) {
    render.add_option("COLOR", r.colorPath, "color pass: PNG (8 or 16 bit) or OpenEXR")
        ->required()
        ->type_name("FILE");
    render
        .add_option("DEPTH", r.depthPath,
                    "depth pass: OpenEXR; leave out (or repeat COLOR) when COLOR is one\n"
                    "multi-layer OpenEXR file with both")
        ->type_name("FILE");
    render
        .add_option("-o,--output", r.outputPath,
                    "result, by its extension: .png (8-bit RGBA) or .exr (half-float\n"
                    "RGBA, linear light); - writes the PNG to standard output. A FIFO or\n"
                    "a device is written in place, a link is followed, a file replaced\n"
                    "keeps its permissions")
        ->required()
        ->type_name("FILE");
    render.add_flag("--force", r.force, "replace read-only output files");
    render.add_option("--scene", r.scenePath, "scene file (JSON): cameras, objects, frame rate")
        ->type_name("FILE")
        ->check(notEmpty("a file name"));
    render
        .add_option("--near", r.nearName,
                    "near focus object, by name (letter case aside, as the module\n"
                    "matches names)")
        ->type_name("NAME");
    render.add_option("--far", r.farName, "far focus object, by name (letter case aside)")
        ->type_name("NAME");
    render
        .add_option("--near-depth", r.nearDepth,
                    "near focus depth (an object that far from the camera)")
        ->type_name("DEPTH")
        ->check(numberValue("a depth"));
    render
        .add_option("--far-depth", r.farDepth,
                    "far focus depth (an object that far from the camera)")
        ->type_name("DEPTH")
        ->check(numberValue("a depth"));
    addBlurOptions(render, r.focusArea, r.blurAmount);
    addFrameTimingOptions(render, r.fields, r.startTime, r.endTime);
    render
        .add_option("--settings", r.settingsPath,
                    "settings saved by the host, in binary or text form\n"
                    "(see 'lensmist settings show'); the options above override it")
        ->type_name("FILE")
        ->check(notEmpty("a file name"));
    render
        .add_option("--depth-channel", r.depthChannel,
                    "depth channel to read (default Z, or the *.Depth.Z layer)")
        ->type_name("NAME")
        ->check(notEmpty("a channel name"));
    render
        .add_option("--focus-map", r.focusMapPath,
                    "also write a picture of what the filter does to each pixel:\n"
                    "black stays sharp, grey levels show the box radius")
        ->type_name("FILE")
        ->check(notEmpty("a file name"));
    render
        .add_option("--contact-sheet", r.contactSheetPath,
                    "also write input, depth, result and focus map side by side")
        ->type_name("FILE")
        ->check(notEmpty("a file name"));
    render
        .add_option("--frames", r.frames,
                    "render frames A-B (or one frame N); the paths hold the frame\n"
                    "number (see below), each frame's time comes from the\n"
                    "scene's frame rate: (frame - firstFrame) / frameRate")
        ->type_name("A-B")
        ->check(notEmpty("a frame number N or a range A-B"));
    r.jobs = threadCount(0);
    render
        .add_option("-j,--jobs", r.jobs,
                    "threads to use in all (default: one per core); the direct engine\n"
                    "shares them among frames at once and each frame's reading,\n"
                    "filtering and writing (-j 1: one thread); the module renders that\n"
                    "many frames at once, each frame's share split into bands")
        ->type_name("N")
        ->capture_default_str()
        ->check(wholeNumber("a number of cores"));
    render
        .add_option("--engine", r.engine,
                    "direct (default): the module's pixels computed by the tool itself,\n"
                    "from summed-area tables; module: the loaded module's own pass\n"
                    "through the host's calls, the reference (implied by --module)")
        ->type_name("direct|module");
    render.add_flag("-q,--quiet", r.quiet, "no progress bar and no list of files written");
    render.add_flag("--skip-existing", r.skipExisting,
                    "leave out the frames whose outputs all exist (a resumed render)");
    addModuleOption(render, r.modulePath);
    render.footer(renderHelpFooter());
}

std::string renderHelpFooter() {
    return std::string(
               "Module: --module FILE, else the environment variable LENSMIST_MODULE, else\n"
               "liblensmist.so beside the lensmist executable.\n"
               "Frame numbers in paths (with --frames): #### is the number zero-padded to\n"
               "the count of '#' (frame 7: 0007); %04d the same; %d the number alone; %4d\n"
               "padded with spaces to 4 characters; %% is a '%'.\n"
               "Times: without --start and --end the frame is at 0 seconds; --end alone\n"
               "(or --start alone) gives the frame one time, the same at its start and end.\n"
               "Names: --near and --far match the scene's object names regardless of letter\n"
               "case (Windows-1252 letters included), the first matching object wins.\n"
               "The progress bar shows on a terminal only. Ctrl-C stops the render through\n"
               "the module's progress monitor; the frames finished stay and no partial file\n"
               "is left. A second Ctrl-C stops the tool at once.\n") +
           EXIT_CODES_TEXT;
}

} // namespace cli
