/*
 * Runs a whole render: it checks the request and files, loads the module, settles the settings,
 * builds the workers, renders the frames and reports. Checks come first so that a bad path fails
 * before the module is loaded. Workers are built on the calling thread and then take frame numbers
 * from one shared counter, each writing to its own slot or frame entry. The first failure, or a
 * signal, makes all of them stop taking frames. Warnings and totals are put together after the
 * threads have joined, and only then is a failure thrown to the caller.
 */
#include "render_command.h"

#include "focus_probe.h"
#include "focus_setup.h"
#include "frame_plan.h"
#include "harness/host_error.h"
#include "harness/module_file.h"
#include "harness/settings_file.h"
#include "input_files.h"
#include "interrupt.h"
#include "module_choice.h"
#include "run_warnings.h"
#include "settings_reading.h"
#include "tool_error.h"

#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>

namespace cli {

namespace {

// The result can be passed to stat as it is: "out/a.png" gives "out", "/a.png" gives "/" and a
// bare "a.png" gives ".".
std::string folderOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Compares device and inode, so a link or another spelling of the same path counts as the same
// file. If either path cannot be examined, such as an output not yet created, the answer is false.
bool sameFile(const std::string &a, const std::string &b) {
    struct stat first {
    }, second{};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Inputs must exist and outputs have a folder before any frame is rendered;
// no output may replace an input or another output of the render.
void checkFiles(const std::vector<FrameJob> &jobs) {
    std::set<std::string> inputs, outputs;
    for (const FrameJob &job : jobs) {
        requireReadableFile(job.colorPath, "colour file");
        // Color and depth may be channels of one file, which then needs only one check.
        if (job.depthPath != job.colorPath)
            requireReadableFile(job.depthPath, "depth file");
        inputs.insert(job.colorPath);
        inputs.insert(job.depthPath);
    }
    // A second loop, because an output of the first frame may clash with an input of the last; all
    // inputs must be collected before any output is compared.
    for (const FrameJob &job : jobs)
        for (const std::string *path :
             {&job.outputPath, &job.focusMapPath, &job.contactSheetPath}) {
            // An empty path means that this output was not asked for.
            if (path->empty())
                continue;
            // `insert` gives false for a path already in the set, whether it came from another
            // frame or from another output of the same one.
            if (!outputs.insert(*path).second)
                throw ToolError(EXIT_USAGE, "the render would write " + *path + " twice");
            struct stat folder {};
            const std::string parent = folderOf(*path);
            if (stat(parent.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
                throw ToolError(EXIT_OUTPUT,
                                "the folder " + parent + " for " + *path + " does not exist");
            for (const std::string &input : inputs)
                if (*path == input || sameFile(*path, input))
                    throw ToolError(EXIT_USAGE,
                                    "the output " + *path + " would replace the input " + input);
        }
}

// The scene file, or a single default camera without one, is the base; values given in the request
// are applied afterwards and so win over the file.
SceneDescription sceneFor(const RenderRequest &request) {
    SceneDescription scene;
    if (!request.scenePath.empty())
        scene = loadSceneFile(request.scenePath);
    else
        scene.cameras.push_back({"Camera", {{0.0, 0.0, 0.0, 0.0}}});
    if (request.fields)
        scene.fields = *request.fields;
    // Added far first, so that the near object comes first of all.
    if (request.farDepth)
        addDepthObject(scene, FAR_DEPTH_OBJECT, *request.farDepth);
    if (request.nearDepth)
        addDepthObject(scene, NEAR_DEPTH_OBJECT, *request.nearDepth);
    return scene;
}

// The module's own defaults, or a settings file read by the module, then the
// flags; what the settings file holds that the module treats specially goes
// to `warnings`.
harness::FilterSettings settingsFor(const RenderRequest &request, const harness::ModuleFile &module,
                                    std::vector<std::string> &warnings) {
    harness::HostServices services;
    // The host uses `services`, which is declared first and therefore destroyed last.
    harness::FilterHost host(module, services);
    harness::FilterSettings base;
    try {
        host.requireHandler();
        if (!request.settingsPath.empty()) {
            const SettingsReading reading = readSettingsWithModule(host, request.settingsPath);
            // The two flags tell the warnings which settings the request will override anyway.
            warnings = settingsWarnings(
                reading, {request.focusArea.has_value(), request.blurAmount.has_value()});
            base = reading.held;
        } else {
            // Without a settings file, the defaults are read from a fresh instance, so they are
            // the module's and not a copy kept here.
            harness::FilterInstance probe = host.createInstance();
            base = harness::readInstanceSettings(host, probe.get());
        }
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }
    // Applied last, so that flags win over both the file and the defaults.
    return overrideSettings(base, request);
}

// Keeps the first failure of several threads and drops later ones, so the user sees the cause and
// not what followed from it. `record` may be called from any worker.
class FirstFailure {
public:
    void record(ExitCode code, const std::string &message) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_)
            error_.emplace(code, message);
        failed_ = true;
    }
    // Atomic, so that workers can poll it often without taking the lock.
    bool failed() const { return failed_; }
    // Reads without the lock, so it may be called only when no worker can still record;
    // `runRender` waits until the threads are joined.
    const std::optional<ToolError> &error() const { return error_; }

private:
    std::mutex mutex_;
    std::optional<ToolError> error_;
    std::atomic<bool> failed_{false};
};

} // namespace

RenderReport runRender(const RenderRequest &request, Console &console, bool showProgress) {
    const auto started = std::chrono::steady_clock::now();
    checkRenderRequest(request);
    const FramePlan plan(request);
    if (!request.scenePath.empty())
        requireReadableFile(request.scenePath, "scene file");
    if (!request.settingsPath.empty())
        requireReadableFile(request.settingsPath, "settings file");
    const SceneDescription scene = sceneFor(request);
    const std::vector<FrameJob> jobs = plan.jobs(scene);
    checkFiles(jobs);

    const LoadedModule module(chooseModule(request.modulePath));
    std::vector<std::string> settingsFileWarnings;
    const harness::FilterSettings settings =
        settingsFor(request, module.file(), settingsFileWarnings);

    RenderReport report;
    report.framesPlanned = jobs.size();
    // No more workers than frames: 8 jobs asked for 3 frames gives 3 workers.
    report.workers =
        static_cast<int>(std::min<size_t>(static_cast<size_t>(request.jobs), jobs.size()));

    // Every handler activation happens here, on this thread, before any worker runs.
    std::vector<std::unique_ptr<RenderWorker>> workers;
    try {
        for (int i = 0; i < report.workers; ++i)
            workers.push_back(std::make_unique<RenderWorker>(module.file(), scene, settings,
                                                             request.depthChannel));
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }

    // The focus of every frame, by the module's own rules, for the warnings.
    const harness::FilterSettings &held = workers.front()->heldSettings();
    FocusProbe probe(scene);
    RunWarnings warnings;
    for (const std::string &warning : settingsFileWarnings)
        warnings.note(warning, std::nullopt);
    for (const std::string &warning : focusNameWarnings(held, scene, probe))
        warnings.note(warning, std::nullopt);
    std::vector<FrameFocus> focus;
    // One entry per job in the same order, so that `focus[index]`, `depths[index]` and
    // `jobs[index]` belong to one frame.
    for (const FrameJob &job : jobs)
        focus.push_back(probe.focusAt(held, job.startTime, job.endTime));
    // An entry stays empty unless its frame was rendered. Each index is taken by one worker, so
    // the entries need no lock.
    std::vector<std::optional<DepthSummary>> depths(jobs.size());

    ProgressBar progress(console, static_cast<int>(jobs.size()), report.workers, showProgress);
    FirstFailure failure;
    std::atomic<size_t> nextJob{0};
    std::atomic<size_t> written{0};
    std::vector<PhaseTimes> times(workers.size());
    const std::function<bool()> shouldStop = [&] {
        return failure.failed() || interruptRequested();
    };

    auto work = [&](int slot) {
        // The stop check comes first, so a stopping worker takes no frame. The atomic increment
        // hands out each index once: with 3 frames and 2 workers, 0, 1 and 2 are rendered, and the
        // values 3 and 4 end the two loops.
        for (size_t index; !shouldStop() && (index = nextJob++) < jobs.size();) {
            // An exception leaving a thread's function would end the program, so failures are
            // caught here and recorded. The loop condition then sees the failure and this worker
            // leaves too.
            try {
                workers[slot]->render(jobs[index], slot, progress, shouldStop, times[slot]);
                depths[index] = workers[slot]->depthSummary();
                ++written;
                if (!request.quiet)
                    for (const std::string &path : workers[slot]->written())
                        console.out("wrote " + path);
            } catch (const ToolError &error) {
                failure.record(error.code(), error.what());
            } catch (const harness::HostError &error) {
                failure.record(EXIT_MODULE, error.what());
            } catch (const std::bad_alloc &) {
                failure.record(EXIT_FAILURE_OTHER,
                               "out of memory while rendering " + jobs[index].label);
            } catch (const std::exception &error) {
                failure.record(EXIT_FAILURE_OTHER, jobs[index].label + ": " + error.what());
            }
        }
    };
    // A single worker runs on the calling thread, with no thread started.
    if (workers.size() == 1) {
        work(0);
    } else {
        std::vector<std::thread> threads;
        for (int slot = 0; slot < report.workers; ++slot)
            threads.emplace_back(work, slot);
        // After the joins, the failure, depths and times can be read without locks.
        for (std::thread &thread : threads)
            thread.join();
    }
    progress.finish();

    // Shown once, after the frames, for those that were rendered: an input
    // that fails is reported without them.
    if (written > 0) {
        for (size_t index = 0; index < jobs.size(); ++index)
            if (depths[index])
                noteFrameWarnings(warnings, held, focus[index], *depths[index], jobs[index].frame);
        for (const std::string &line : warnings.lines())
            console.warning(line);
    }

    // Phase times are summed over workers, so with several of them the total can exceed
    // `wallSeconds`, which runs from the start of the checks.
    report.framesWritten = written;
    for (const PhaseTimes &t : times) {
        report.times.decode += t.decode;
        report.times.pass += t.pass;
        report.times.encode += t.encode;
    }
    report.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Tested before the recorded failure, so the exit code tells of the signal: SIGINT, 2, gives
    // 130. A failure recorded as well is added to the message. This also applies when the signal
    // came after the last frame.
    if (interruptRequested()) {
        const int signal = interruptSignal();
        throw ToolError(static_cast<ExitCode>(128 + signal),
                        std::string(signal == SIGINT ? "interrupted (Ctrl-C)" : "terminated") +
                            ": " + std::to_string(report.framesWritten) + " of " +
                            std::to_string(jobs.size()) + " frames were written" +
                            (failure.error() ? "; " + std::string(failure.error()->what()) : ""));
    }
    if (failure.error())
        throw *failure.error();
    return report;
}

} // namespace cli
