#include "cli/preview/preview_command.h"

#include "cli/scene/focus_points.h"
#include "cli/plan/frame_inputs.h"
#include "cli/plan/input_files.h"
#include "cli/base/interrupt.h"
#include "cli/plan/option_values.h"
#include "cli/output/atomic_file.h"
#include "cli/output/output_target.h"
#include "cli/plan/render_options.h"
#include "cli/scene/scene_file.h"
#include "cli/base/tool_error.h"
#include "harness/module_file.h"
#include "cli/preview/preview_server.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

extern char **environ;

namespace cli::preview {

namespace {

bool sameFile(const std::string &a, const std::string &b) {
    struct stat first {
    }, second{};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// An output must have a folder and must not replace an input.
void checkOutput(const std::string &path, const std::string &role,
                 const std::vector<std::string> &inputs) {
    if (path.empty())
        return;
    struct stat folder {};
    const std::string parent = output::folderOf(path);
    if (stat(parent.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        throw ToolError(EXIT_OUTPUT, "the folder " + parent + " for the " + role + " " + path +
                                         " does not exist");
    for (const std::string &input : inputs)
        if (!input.empty() && (path == input || sameFile(path, input)))
            throw ToolError(EXIT_USAGE,
                            "the " + role + " " + path + " would replace the input " + input);
}

SceneDescription sceneOf(const PreviewFlags &flags) {
    SceneDescription scene;
    if (!flags.options.scenePath.empty())
        scene = loadSceneFile(flags.options.scenePath);
    else
        scene.cameras.push_back({"Camera", {{0.0, 0.0, 0.0, 0.0}}});
    return scene;
}

// Starts the desktop's browser on `url`, without a shell and without waiting
// for it; the child is reaped when the preview ends. 0 when none started.
pid_t openInBrowser(const std::string &url) {
    char opener[] = "xdg-open";
    std::string address = url;
    char *argv[] = {opener, address.data(), nullptr};
    pid_t child = 0;
    return posix_spawnp(&child, opener, nullptr, nullptr, argv, environ) == 0 ? child : 0;
}

} // namespace

CLI::App *definePreview(CLI::App &app, PreviewFlags &f) {
    PreviewOptions &o = f.options;
    CLI::App *preview = app.add_subcommand(
        "preview", "tune the focus by looking: the module's options panel and a live\n"
                   "preview of the frame in a browser page served on 127.0.0.1");
    preview->add_option("COLOR", o.colorPath, "color pass: PNG (8 or 16 bit) or OpenEXR")
        ->required()
        ->type_name("FILE");
    preview
        ->add_option("DEPTH", o.depthPath,
                     "depth pass: OpenEXR; leave out when COLOR is one multi-layer\n"
                     "OpenEXR file with both")
        ->type_name("FILE");
    preview->add_option("--scene", o.scenePath, "scene file (JSON): cameras, objects, frame rate")
        ->type_name("FILE")
        ->check(notEmpty("a file name"));
    preview
        ->add_option("--settings", o.settingsPath,
                     "settings saved by the host (binary or text) to start from")
        ->type_name("FILE")
        ->check(notEmpty("a file name"));
    preview
        ->add_option("-o,--output", o.outputPath,
                     "the file Render writes, by its extension: .png (8-bit RGBA) or\n"
                     ".exr (half-float RGBA, linear light); a link is followed, a file\n"
                     "replaced in one step")
        ->type_name("FILE");
    preview
        ->add_option("--save-settings", o.settingsOutPath,
                     "where Save settings writes the settings block (default: beside\n"
                     "the output, as NAME-settings.bin or NAME-settings.txt)")
        ->type_name("FILE")
        ->check(notEmpty("a file name"));
    preview
        ->add_option("--depth-channel", o.depthChannel,
                     "depth channel to read (default Z, or the *.Depth.Z layer)")
        ->type_name("NAME")
        ->check(notEmpty("a channel name"));
    addFrameTimingOptions(*preview, f.fields, f.startTime, f.endTime);
    preview->add_option("--port", f.port, "port on 127.0.0.1 (default: a free one)")
        ->type_name("PORT")
        ->check(CLI::Range(0, 65535));
    preview->add_flag("--open", f.openBrowser, "open the page in the desktop's browser");
    preview->add_option("--module", o.modulePath, "the module file to load")
        ->type_name("FILE")
        ->default_str(harness::defaultModulePath());
    preview->footer("The address printed holds a random token; the server answers only "
                    "requests that\ncarry it, and only on 127.0.0.1. Ctrl-C stops the "
                    "preview (a running Render is\ncancelled through the module's progress "
                    "monitor; nothing partial is written).");
    return preview;
}

int runPreview(PreviewFlags f, Console &console) {
    PreviewOptions &o = f.options;
    o.startTime = f.startTime.value_or(f.endTime.value_or(0.0));
    o.endTime = f.endTime.value_or(o.startTime);
    if (!std::isfinite(o.startTime) || !std::isfinite(o.endTime))
        throw ToolError(EXIT_USAGE, "--start and --end must be finite numbers");
    if (o.modulePath.empty())
        o.modulePath = harness::defaultModulePath();
    if (o.depthPath.empty())
        o.depthPath = o.colorPath;

    requireReadableFile(o.colorPath, "color file");
    if (o.depthPath != o.colorPath)
        requireReadableFile(o.depthPath, "depth file");
    if (!o.scenePath.empty())
        requireReadableFile(o.scenePath, "scene file");
    if (!o.settingsPath.empty())
        requireReadableFile(o.settingsPath, "settings file");
    const std::vector<std::string> inputs{o.colorPath, o.depthPath, o.scenePath, o.settingsPath,
                                          o.modulePath};
    checkOutput(o.outputPath, "output", inputs);
    if (!o.outputPath.empty()) {
        // Render writes -o as `lensmist render` does (format by its extension,
        // links followed, permission bits kept), but only as a file: standard
        // output carries the address, and a FIFO would hold the module's thread.
        const OutputKind kind = examineOutput(o.outputPath, "-o", false).kind;
        if (kind == OutputKind::StandardOutput || kind == OutputKind::InPlace)
            throw ToolError(EXIT_USAGE, "-o " + o.outputPath +
                                            ": the preview writes its output to a file only");
    }
    if (!o.settingsOutPath.empty() && o.settingsOutPath == o.outputPath)
        throw ToolError(EXIT_USAGE,
                        "the output and the saved settings would be the same file " + o.outputPath);
    checkOutput(o.settingsOutPath, "settings output", inputs);

    SceneDescription scene = sceneOf(f);
    o.fields = f.fields.value_or(scene.fields);
    FrameInputs frame = readFrameInputs(o.colorPath, o.depthPath, o.depthChannel);

    PreviewSession session(o, scene, std::move(frame));
    for (bool binary : {true, false})
        if (!o.settingsOutPath.empty() || binary)
            checkOutput(session.settingsPath(binary), "settings output", inputs);

    std::signal(SIGPIPE, SIG_IGN);
    PreviewServer server(session, randomToken());
    server.bind(f.port);
    server.start();
    std::thread moduleThread([&session] { session.run(); });

    console.out("lensmist preview: " + server.address());
    console.out("Open that address in a browser on this machine; Ctrl-C stops the preview.");
    if (o.outputPath.empty())
        console.out("No -o given: Render is off until the preview is started with an output.");
    std::fflush(stdout);
    const pid_t opener = f.openBrowser ? openInBrowser(server.address()) : 0;
    if (f.openBrowser && opener == 0)
        console.warning("could not start a browser (xdg-open); open the address by hand");

    while (!interruptRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    session.stop();
    server.stop();
    moduleThread.join();
    if (opener != 0)
        waitpid(opener, nullptr, WNOHANG);
    console.out("lensmist preview: stopped");
    return EXIT_OK;
}

} // namespace cli::preview
