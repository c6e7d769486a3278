// lensmist: runs the Lensmist module, through the host simulator, on colour and
// depth passes as renderers write them.
#include "console.h"
#include "engine/parallel_rows.h"
#include "harness/module_file.h"
#include "info_command.h"
#include "interrupt.h"
#include "preview/preview_command.h"
#include "render_command.h"
#include "tool_error.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cstdio>
#include <new>

namespace {

constexpr char EXIT_CODES[] =
    "Exit codes: 0 done, 1 unexpected failure, 2 bad command line or option value,\n"
    "3 input, scene or settings file missing or wrong, 4 module file missing or not a\n"
    "module, 5 output not written, 130 interrupted by Ctrl-C (143 by SIGTERM).";

struct Flags {
    cli::RenderRequest render;
    std::string nearName, farName, frames;
    double nearDepth = 0, farDepth = 0, focusArea = 0, startTime = 0, endTime = 0;
    int blur = 0;
    CLI::Option *nearNameOption = nullptr, *farNameOption = nullptr, *framesOption = nullptr,
                *nearDepthOption = nullptr, *farDepthOption = nullptr, *focusAreaOption = nullptr,
                *startOption = nullptr, *endOption = nullptr, *blurOption = nullptr,
                *fieldsOption = nullptr, *noFieldsOption = nullptr;
    std::string infoModule;
};

void defineRender(CLI::App &render, Flags &f) {
    cli::RenderRequest &r = f.render;
    render.add_option("COLOR", r.colorPath, "colour pass: PNG (8 or 16 bit) or OpenEXR")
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
        ->type_name("FILE");
    f.nearNameOption =
        render.add_option("--near", f.nearName, "near focus object, by name")->type_name("NAME");
    f.farNameOption =
        render.add_option("--far", f.farName, "far focus object, by name")->type_name("NAME");
    f.nearDepthOption = render
                            .add_option("--near-depth", f.nearDepth,
                                        "near focus depth (an object that far from the camera)")
                            ->type_name("DEPTH");
    f.farDepthOption = render
                           .add_option("--far-depth", f.farDepth,
                                       "far focus depth (an object that far from the camera)")
                           ->type_name("DEPTH");
    f.focusAreaOption = render
                            .add_option("--focus-area", f.focusArea,
                                        "Depth of focus area: the depth over which the blur\n"
                                        "grows to its full amount (default 0: at once)")
                            ->type_name("DEPTH");
    f.blurOption = render
                       .add_option("--blur", f.blur,
                                   "Amount of blur: the largest box radius in pixels (default 3)")
                       ->type_name("PIXELS");
    f.fieldsOption =
        render.add_flag("--fields", "render in fields (boxes take the rows of "
                                    "one field);\ndefault: the scene's render options");
    f.noFieldsOption =
        render.add_flag("--no-fields", "render whole frames, whatever the scene says")
            ->excludes(f.fieldsOption);
    f.startOption =
        render.add_option("--start", f.startTime, "start time of the frame in seconds (default 0)")
            ->type_name("SECONDS");
    f.endOption =
        render
            .add_option("--end", f.endTime, "end time of the frame in seconds (default: the start)")
            ->type_name("SECONDS");
    render
        .add_option("--settings", r.settingsPath,
                    "settings saved by the host, in binary or text form;\n"
                    "the options above override what it holds")
        ->type_name("FILE");
    render
        .add_option("--depth-channel", r.depthChannel,
                    "depth channel to read (default Z, or the *.Depth.Z layer)")
        ->type_name("NAME");
    render
        .add_option("--focus-map", r.focusMapPath,
                    "also write a picture of what the filter does to each pixel:\n"
                    "black stays sharp, grey levels show the box radius")
        ->type_name("FILE");
    render
        .add_option("--contact-sheet", r.contactSheetPath,
                    "also write input, depth, result and focus map side by side")
        ->type_name("FILE");
    f.framesOption =
        render
            .add_option("--frames", f.frames,
                        "render frames A-B (or one frame N); the paths hold the frame\n"
                        "number as #### or %04d, each frame's time comes from the\n"
                        "scene's frame rate: (frame - firstFrame) / frameRate")
            ->type_name("A-B");
    r.jobs = cli::threadCount(0);
    render
        .add_option("-j,--jobs", r.jobs,
                    "cores to use (default: all of them): frames rendered at once, each\n"
                    "on its own instance, and a frame's share split into bands, each\n"
                    "on its own instance (or threads of the direct engine)")
        ->type_name("N")
        ->capture_default_str();
    render
        .add_option("--engine", r.engine,
                    "module: the loaded module's own pass (default); direct: the same\n"
                    "pixels computed by the tool itself, from summed-area tables,\n"
                    "much faster on large frames (no --module then)")
        ->type_name("module|direct")
        ->capture_default_str();
    render.add_flag("-q,--quiet", r.quiet, "no progress bar and no list of files written");
    render.add_option("--module", r.modulePath, "the module file to load")
        ->type_name("FILE")
        ->default_str(harness::defaultModulePath());
    render.footer(std::string("The progress bar shows on a terminal only. Ctrl-C stops the "
                              "render through the\nmodule's progress monitor; no partial file is "
                              "left.\n") +
                  EXIT_CODES);
}

std::string modulePathOf(const std::string &given) {
    return given.empty() ? harness::defaultModulePath() : given;
}

void collectRenderOptions(Flags &f) {
    cli::RenderRequest &r = f.render;
    if (f.nearNameOption->count())
        r.nearName = f.nearName;
    if (f.farNameOption->count())
        r.farName = f.farName;
    if (f.nearDepthOption->count())
        r.nearDepth = f.nearDepth;
    if (f.farDepthOption->count())
        r.farDepth = f.farDepth;
    if (f.focusAreaOption->count())
        r.focusArea = f.focusArea;
    if (f.blurOption->count())
        r.blurAmount = f.blur;
    if (f.fieldsOption->count())
        r.fields = true;
    if (f.noFieldsOption->count())
        r.fields = false;
    if (f.startOption->count())
        r.startTime = f.startTime;
    if (f.endOption->count())
        r.endTime = f.endTime;
    if (f.framesOption->count())
        r.frames = f.frames;
    r.moduleGiven = !r.modulePath.empty();
    r.modulePath = modulePathOf(r.modulePath);
}

int run(int argc, char **argv, cli::Console &console) {
    CLI::App app{"lensmist: the Lensmist depth-of-field filter module, run on renders "
                 "through the host simulator."};
    app.set_version_flag("--version", "lensmist " LENSMIST_VERSION);
    app.require_subcommand(1);
    app.footer(EXIT_CODES);

    Flags flags;
    CLI::App *info = app.add_subcommand(
        "info", "load the module, list its servers and show what a new filter instance holds");
    info->add_option("--module", flags.infoModule, "the module file to load")
        ->type_name("FILE")
        ->default_str(harness::defaultModulePath());
    CLI::App *render = app.add_subcommand(
        "render", "filter a frame (or a sequence) with the module and write the result");
    defineRender(*render, flags);
    cli::preview::PreviewFlags previewFlags;
    CLI::App *preview = cli::preview::definePreview(app, previewFlags);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        if (error.get_exit_code() == 0)
            return app.exit(error);
        console.error(error.what());
        console.error("run 'lensmist --help' or 'lensmist render --help' for the options");
        return cli::EXIT_USAGE;
    }

    if (info->parsed()) {
        std::fputs(cli::describeModule(modulePathOf(flags.infoModule)).c_str(), stdout);
        return cli::EXIT_OK;
    }

    if (preview->parsed())
        return cli::preview::runPreview(previewFlags, console);

    collectRenderOptions(flags);
    const bool progress = !flags.render.quiet && isatty(STDERR_FILENO) == 1;
    cli::runRender(flags.render, console, progress);
    return cli::EXIT_OK;
}

} // namespace

int main(int argc, char **argv) {
    cli::installInterruptHandlers();
    cli::Console console;
    try {
        return run(argc, argv, console);
    } catch (const cli::ToolError &error) {
        console.error(error.what());
        return error.code();
    } catch (const std::bad_alloc &) {
        console.error("out of memory");
    } catch (const std::exception &error) {
        console.error(error.what());
    }
    return cli::EXIT_FAILURE_OTHER;
}
