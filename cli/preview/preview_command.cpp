#include "cli/preview/preview_command.h"

#include "cli/base/interrupt.h"
#include "cli/base/tool_error.h"
#include "cli/output/atomic_file.h"
#include "cli/output/output_target.h"
#include "cli/plan/module_choice.h"
#include "cli/plan/render_plan.h"
#include "cli/plan/run_warnings.h"
#include "cli/plan/settings_output.h"
#include "cli/preview/preview_server.h"
#include "cli/preview/preview_session.h"
#include "cli/preview/redirect_page.h"
#include "cli/preview/saved_settings.h"

#include <nlohmann/json.hpp>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>

extern char **environ;

namespace cli::preview {

namespace {

// The digits just before the extension of a file name, such as 0007 in
// color.0007.png; empty when there are none.
std::string trailingNumber(const std::string &path) {
    const std::string name = output::fileNameOf(path);
    const size_t dot = name.find_last_of('.');
    const std::string stem = name.substr(0, dot);
    size_t begin = stem.size();
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(stem[begin - 1])))
        --begin;
    return stem.substr(begin);
}

size_t firstShown(const PreviewFlags &f, const std::vector<FrameJob> &frames) {
    if (!f.frame)
        return 0;
    if (!f.request.frames)
        throw ToolError(EXIT_USAGE, "--frame N picks one of the frames of --frames A-B: give "
                                    "--frames too");
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].frame == f.frame)
            return i;
    throw ToolError(EXIT_USAGE, "--frame " + std::to_string(*f.frame) + " is not among --frames " +
                                    *f.request.frames);
}

// The preview writes its Render only as a file: standard output carries the
// address, and a FIFO would hold the module's thread.
void requireFileOutputs(const PreparedRender &plan) {
    for (const auto &[path, target] : plan.targets)
        if (target.kind == OutputKind::StandardOutput || target.kind == OutputKind::InPlace)
            throw ToolError(EXIT_USAGE,
                            "-o " + path + ": the preview writes its output to a file only");
}

// Starts the desktop's browser on the file `page`, without a shell and without
// waiting for it; the child is reaped when the preview ends. 0 when none started.
pid_t openInBrowser(const std::string &page) {
    char opener[] = "xdg-open";
    std::string file = page;
    char *argv[] = {opener, file.data(), nullptr};
    pid_t child = 0;
    return posix_spawnp(&child, opener, nullptr, nullptr, argv, environ) == 0 ? child : 0;
}

} // namespace

int runPreview(PreviewFlags f, Console &console) {
    const RenderRequest &r = f.request;
    PreparedRender plan = prepareRender(r, PlanNeeds{false});
    requireFileOutputs(plan);
    const size_t first = firstShown(f, plan.jobs);

    // The panel is the module's: the direct engine, which needs none, still gets one for it.
    std::unique_ptr<LoadedModule> module = std::move(plan.module);
    if (!module) {
        const ModuleChoice choice = chooseModule("");
        module = std::make_unique<LoadedModule>(choice);
        plan.inputs.insert(choice.path);
    }
    const std::string firstOutput = plan.jobs.front().outputPath;
    for (bool binary : {true, false}) {
        const std::string path = savedSettingsPath(f.settingsOutPath, firstOutput, binary);
        if (path.empty() || (f.settingsOutPath.empty() && !binary))
            continue;
        checkSideOutput(plan, path, "settings output");
        // Save writes the block as `lensmist settings write` does, to a file only.
        SettingsOutputRules rules;
        rules.text = !binary;
        rules.forceOffered = false;
        const OutputKind kind = examineSettingsOutput(path, "--save-settings", rules).kind;
        if (kind == OutputKind::StandardOutput || kind == OutputKind::InPlace)
            throw ToolError(EXIT_USAGE, path + ": the preview saves its settings to a file only");
    }

    RunWarnings warnings;
    for (const std::string &warning : plan.settingsFileWarnings)
        warnings.note(warning, std::nullopt);
    for (const std::string &line : warnings.lines())
        console.warning(line);
    const std::string number = trailingNumber(r.colorPath);
    if (!r.frames && !r.startTime && !r.endTime && !number.empty())
        console.note(
            "lensmist: note: " + r.colorPath + " is shown as a still at 0 s; add --frames " +
            std::to_string(std::stoll(number.substr(0, 9))) + " to show it at that frame's time");

    PreviewSetup setup;
    setup.request = r;
    setup.settingsOutPath = f.settingsOutPath;
    setup.scene = std::move(plan.scene);
    setup.frames = std::move(plan.jobs);
    setup.firstShown = first;
    setup.module = std::move(module);
    setup.settings = plan.settings;
    setup.conventions = plan.conventions;
    PreviewSession session(std::move(setup));

    std::signal(SIGPIPE, SIG_IGN);
    PreviewServer server(session, randomToken());
    server.bind(f.port);
    server.start();
    std::thread moduleThread([&session] { session.run(); });

    console.out("lensmist preview: " + server.address());
    console.out("Open that address in a browser on this machine; Ctrl-C stops the preview.");
    if (r.outputPath.empty())
        console.out("No -o given: Render is off until the preview is started with an output.");
    std::fflush(stdout);
    // The address holds the token, which the opener's command line would show
    // to every user: the opener is given a page of this user's that leads there.
    std::optional<RedirectPage> redirect;
    pid_t opener = 0;
    if (f.openBrowser) {
        try {
            redirect.emplace(server.address());
            opener = openInBrowser(redirect->path());
            if (opener == 0)
                console.warning("could not start a browser (xdg-open); open the address by hand");
        } catch (const ToolError &error) {
            console.warning(std::string(error.what()) + "; open the address by hand");
        }
    }

    while (!interruptRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // The module's thread ends first, so that the pages and the terminal can
    // say what became of a running render.
    const bool wasRendering = session.renderStatus().state == JobState::Running;
    session.stop();
    moduleThread.join();
    const JobStatus render = session.renderStatus();
    const std::string fate = wasRendering ? "the render that was running: " + render.message : "";
    server.sayFarewell(nlohmann::json{
        {"message", "the preview was stopped in its terminal"},
        {"render", fate}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    server.stop();
    if (opener != 0)
        waitpid(opener, nullptr, WNOHANG);
    console.out("lensmist preview: stopped" + (fate.empty() ? "" : "; " + fate));
    return EXIT_OK;
}

} // namespace cli::preview
