#include "render_command.h"

#include "engine/built_in_settings.h"
#include "focus_setup.h"
#include "frame_plan.h"
#include "harness/host_error.h"
#include "harness/module_file.h"
#include "harness/settings_file.h"
#include "input_files.h"
#include "interrupt.h"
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

std::string folderOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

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
        if (job.depthPath != job.colorPath)
            requireReadableFile(job.depthPath, "depth file");
        inputs.insert(job.colorPath);
        inputs.insert(job.depthPath);
    }
    for (const FrameJob &job : jobs)
        for (const std::string *path :
             {&job.outputPath, &job.focusMapPath, &job.contactSheetPath}) {
            if (path->empty())
                continue;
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

// The module file, started as the host starts a module it loads and shut down
// when the render is over.
class LoadedModule {
public:
    explicit LoadedModule(const std::string &path) {
        try {
            file_ = std::make_unique<harness::ModuleFile>(path);
        } catch (const harness::HostError &error) {
            throw ToolError(EXIT_MODULE, error.what());
        }
        file_->startup();
    }
    ~LoadedModule() { file_->shutdown(); }
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;

    const harness::ModuleFile &file() const { return *file_; }

private:
    std::unique_ptr<harness::ModuleFile> file_;
};

// The module's own defaults, or a settings file read by the module, then the flags.
harness::FilterSettings settingsFor(const RenderRequest &request,
                                    const harness::ModuleFile &module) {
    harness::HostServices services;
    harness::FilterHost host(module, services);
    harness::FilterSettings base;
    try {
        host.requireHandler();
        harness::FilterInstance probe = host.createInstance();
        if (!request.settingsPath.empty()) {
            try {
                harness::loadSettingsFile(host, probe.get(), request.settingsPath);
            } catch (const harness::HostError &error) {
                throw ToolError(EXIT_INPUT, error.what());
            }
        }
        base = harness::readInstanceSettings(host, probe.get());
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }
    return overrideSettings(base, request);
}

// The same without a module: the instance code built into the tool holds them.
harness::FilterSettings builtInSettingsFor(const RenderRequest &request) {
    try {
        return builtInHeld(overrideSettings(builtInDefaults(request.settingsPath), request));
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_INPUT, error.what());
    }
}

class FirstFailure {
public:
    void record(ExitCode code, const std::string &message) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_)
            error_.emplace(code, message);
        failed_ = true;
    }
    bool failed() const { return failed_; }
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
    if (!request.scenePath.empty())
        requireReadableFile(request.scenePath, "scene file");
    if (!request.settingsPath.empty())
        requireReadableFile(request.settingsPath, "settings file");
    const SceneDescription scene = sceneFor(request);
    const std::vector<FrameJob> jobs = planFrames(request, scene);
    checkFiles(jobs);

    const bool direct = request.engine == "direct";
    std::optional<LoadedModule> module;
    if (!direct)
        module.emplace(request.modulePath);
    const harness::FilterSettings settings =
        direct ? builtInSettingsFor(request) : settingsFor(request, module->file());
    for (const std::string &warning : focusNameWarnings(settings, scene))
        console.warning(warning);

    RenderReport report;
    report.framesPlanned = jobs.size();
    report.workers =
        static_cast<int>(std::min<size_t>(static_cast<size_t>(request.jobs), jobs.size()));
    // The jobs left over by the frames split each frame: into bands of the
    // module's pass, or into threads of the direct engine.
    EngineSetup engine;
    engine.module = direct ? nullptr : &module->file();
    engine.parallel = std::max(1, request.jobs / std::max(report.workers, 1));

    // Every handler activation happens here, on this thread, before any worker runs.
    std::vector<std::unique_ptr<RenderWorker>> workers;
    try {
        for (int i = 0; i < report.workers; ++i) {
            workers.push_back(
                std::make_unique<RenderWorker>(engine, scene, settings, request.depthChannel));
            workers.back()->setNotes([&console](const std::string &note) { console.note(note); });
        }
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }

    ProgressBar progress(console, static_cast<int>(jobs.size()), report.workers, showProgress);
    FirstFailure failure;
    std::atomic<size_t> nextJob{0};
    std::atomic<size_t> written{0};
    std::vector<PhaseTimes> times(workers.size());
    const std::function<bool()> shouldStop = [&] {
        return failure.failed() || interruptRequested();
    };

    auto work = [&](int slot) {
        for (size_t index; !shouldStop() && (index = nextJob++) < jobs.size();) {
            try {
                workers[slot]->render(jobs[index], slot, progress, shouldStop, times[slot]);
                ++written;
                if (!request.quiet) {
                    const std::vector<std::string> &paths = workers[slot]->written();
                    for (size_t i = 0; i < paths.size(); ++i)
                        console.out("wrote " + paths[i] +
                                    (i == 0 ? " (" + workers[slot]->engineText() + ")" : ""));
                }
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
    if (workers.size() == 1) {
        work(0);
    } else {
        std::vector<std::thread> threads;
        for (int slot = 0; slot < report.workers; ++slot)
            threads.emplace_back(work, slot);
        for (std::thread &thread : threads)
            thread.join();
    }
    progress.finish();

    report.framesWritten = written;
    for (const PhaseTimes &t : times) {
        report.times.decode += t.decode;
        report.times.pass += t.pass;
        report.times.encode += t.encode;
    }
    report.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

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
