/*
 * Runs a filter module's options panel and its Render and Save jobs one after another, on the
 * thread that is in run(). Other threads leave an action in pending_ and ask the panel to close;
 * run() then takes the action, render() or saveSettings() carries it out, and publish() stores the
 * outcome and wakes the waiters. mutex_ guards the pending action, its frame, stopping_ and both
 * statuses. It is not held while a job works, because the progress callback takes it too.
 */
#include "cli/preview/module_jobs.h"

#include "cli/base/tool_error.h"
#include "cli/engine/direct_engine.h"
#include "cli/engine/module_engine.h"
#include "cli/scene/focus_probe.h"
#include "cli/output/output_target.h"
#include "cli/plan/settings_output.h"
#include "harness/filter_host.h"
#include "harness/host_error.h"
#include "harness/panel_host.h"
#include "harness/progress_monitor.h"
#include "harness/scene.h"
#include "harness/settings_file.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace cli::preview {

// What the module needs while it is in use, declared in the order it is built. Members are
// destroyed in reverse, so `loaded` outlives everything that was made from the module.
struct ModuleJobs::Module {
    std::unique_ptr<LoadedModule> loaded; // shut down last
    harness::HostServices services;
    harness::Scene scene;
    std::unique_ptr<harness::FilterHost> host;
    std::unique_ptr<harness::PanelHost> panels;
    std::optional<harness::FilterInstance> instance;

    ~Module() {
        // The instance goes while the host that created it and the module's code are still there.
        instance.reset();
        panels.reset();
    }
};

ModuleJobs::ModuleJobs(std::unique_ptr<LoadedModule> module,
                       const std::optional<harness::FilterSettings> &settings, JobSetup setup,
                       const ClickPoints &points, WebPanelUser &user)
    : setup_(std::move(setup)), points_(points), user_(user), module_(std::make_unique<Module>()) {
    Module &m = *module_;
    m.loaded = std::move(module);
    const harness::ModuleFile &file = m.loaded->file();
    buildScene(points.scene(), m.scene);
    m.scene.attachTo(m.services);
    m.host = std::make_unique<harness::FilterHost>(file, m.services);
    // A HostError from the checks, from creating the instance or from applying the settings leaves
    // as a ToolError with EXIT_MODULE, so callers handle one type.
    try {
        m.host->requireHandler();
        file.findServer(SERVER_CLASS_FILTER_INTERFACE, harness::FILTER_SERVER_NAME);
        m.instance.emplace(m.host->createInstance());
        if (settings)
            harness::applySettings(*m.host, m.instance->get(), *settings);
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }
    m.panels = std::make_unique<harness::PanelHost>(m.services, user_);
}

// Defined here because the unique_ptr needs the complete Module to delete it, and the header only
// declares that type.
ModuleJobs::~ModuleJobs() = default;

// Each round looks for a stop first, then for a job, and opens the panel only when there is
// neither. A job therefore runs between two activations of the panel, never during one.
void ModuleJobs::run() {
    for (;;) {
        Action action = Action::None;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // After a failed activation the panel is not opened again; the thread sleeps here
            // until a job or a stop comes, so Render and Save still work.
            if (panelFailure_ != 0)
                changed_.wait(lock, [&] { return stopping_ || pending_ != Action::None; });
            if (stopping_)
                return;
            // Emptying the slot as the action is taken keeps it from running twice.
            action = std::exchange(pending_, Action::None);
        }
        // The host's log of the module's calls is for tests; a preview that
        // runs for hours keeps none of it.
        module_->services.log().clear();
        if (action != Action::None) {
            runAction(action);
            continue;
        }
        int32_t result = ACTIVATE_OK;
        try {
            result = module_->host->activateInterface(module_->instance->get());
        } catch (const std::exception &) {
            // An exception counts as a failed activation too, so it does not end the thread.
            result = ACTIVATE_BAD_GLOBAL;
        }
        if (result != ACTIVATE_OK) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Nothing in this class sets it back to 0.
            panelFailure_ = result;
            changed_.notify_all();
        }
    }
}

void ModuleJobs::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Makes shouldStop answer true, so that a running pass can end early.
    cancelRender_ = true;
    changed_.notify_all();
}

// Accepts at most one waiting action. A render is marked Running here, not when the thread gets to
// it, so that further requests are refused from this moment until publish() replaces the status.
bool ModuleJobs::requestAction(Action action, std::shared_ptr<const ShownFrame> frame) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || pending_ != Action::None || render_.state == JobState::Running)
            return false;
        pending_ = action;
        if (action == Action::Render) {
            render_.state = JobState::Running;
            render_.permille = 0;
            render_.secondsLeft = -1.0;
            render_.message = "starting";
            // The path is read before the frame is moved away below.
            render_.path = frame->job.outputPath;
            renderFrame_ = std::move(frame);
            // Forgets a cancel meant for an earlier render. It cannot undo the one from stop(),
            // which sets stopping_ under the same lock and so has later requests refused above.
            cancelRender_ = false;
        }
        changed_.notify_all();
    }
    // Comes after pending_ is set, so that run() finds the action once the activation returns.
    user_.closeSoon(true);
    return true;
}

bool ModuleJobs::startRender(std::shared_ptr<const ShownFrame> frame) {
    return frame && !frame->job.outputPath.empty() &&
           requestAction(Action::Render, std::move(frame));
}

// Only sets a flag: the module's pass polls it, and render() looks at it once more before writing.
// A cancel after that look no longer keeps the file from being written.
void ModuleJobs::cancelRender() {
    cancelRender_ = true;
}

JobStatus ModuleJobs::renderStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return render_;
}

JobStatus ModuleJobs::waitRenderChange(const JobStatus &seen, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // The serial catches a render that began and ended between two calls: Done with serial 3
        // and Done with serial 4 differ in nothing else that is compared. On a timeout the caller
        // gets the status as it stands.
        return stopping_ || render_.serial != seen.serial || render_.state != seen.state ||
               render_.permille != seen.permille;
    });
    return render_;
}

JobStatus ModuleJobs::save(bool binary) {
    if (settingsPath(binary).empty()) {
        JobStatus refused;
        refused.state = JobState::Failed;
        refused.message = "no file to save the settings to";
        return refused;
    }
    uint64_t before = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read before the request: a save that finished at once would otherwise already be counted
        // in `before`, and the wait would miss it.
        before = save_.serial;
    }
    if (!requestAction(binary ? Action::SaveBinary : Action::SaveText, nullptr)) {
        JobStatus busy;
        busy.state = JobState::Failed;
        busy.message = "a render is running";
        return busy;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Giving up ends only the wait; the action is not withdrawn.
    changed_.wait_for(lock, std::chrono::seconds(30),
                      [&] { return stopping_ || save_.serial != before; });
    if (save_.serial == before) {
        JobStatus late;
        late.state = JobState::Failed;
        late.message = stopping_ ? "the preview is stopping" : "the save did not finish in time";
        return late;
    }
    return save_;
}

void ModuleJobs::runAction(Action action) {
    if (action == Action::Render) {
        std::shared_ptr<const ShownFrame> frame;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Moving the frame out leaves no reference behind in renderFrame_, so it can be freed
            // after the render.
            frame = std::move(renderFrame_);
        }
        render(*frame);
    } else {
        saveSettings(action == Action::SaveBinary);
    }
}

// As `lensmist render` runs the module: in bands at once, each on an instance
// of its own holding what the panel's instance holds.
cli::image::RgbaImage ModuleJobs::renderedByModule(const ShownFrame &shown, JobStatus &result) {
    Module &m = *module_;
    // Read back from the instance, so that changes made in the panel count and not just the
    // settings given at the start.
    const harness::FilterSettings held = harness::readInstanceSettings(*m.host, m.instance->get());
    ModuleEngine engine(m.loaded->file(), points_.placedScene(), held, setup_.bands);
    const auto started = std::chrono::steady_clock::now();
    uint64_t total = 0;
    double expected = -1.0;
    PassObserver observer;
    observer.started = [&](uint64_t fetches, double expectedSeconds) {
        total = fetches;
        expected = expectedSeconds;
    };
    // Estimates the time left from the pace so far: 30 of 120 fetches in 10 s is a fraction of
    // 0.25, so 10 * 0.75 / 0.25 = 30 s are left and permille is 250. Below 2% the pace says too
    // little, and the engine's expected time less the elapsed time is used, if there is one.
    observer.progressed = [&](uint64_t done) {
        const double fraction = total > 0 ? std::min(1.0, double(done) / double(total)) : 0.0;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        double left = -1.0;
        if (fraction >= 0.02)
            left = elapsed * (1.0 - fraction) / fraction;
        else if (expected > 0.0)
            left = std::max(0.0, expected - elapsed);
        // Pages read render_ from other threads while the pass runs.
        std::lock_guard<std::mutex> lock(mutex_);
        render_.permille = static_cast<int32_t>(fraction * 1000.0);
        render_.secondsLeft = left;
        render_.message = "rendering in " + std::to_string(engine.bands()) + " bands";
        changed_.notify_all();
    };
    observer.shouldStop = [this] { return cancelRender_.load(); };
    ModulePassResult pass = engine.render(shown.inputs.color, shown.inputs.depth,
                                          shown.job.startTime, shown.job.endTime, observer);
    // Rounded down to whole percent: a pass stopped at 45 of 120 fetches gives 37, stored as 370
    // permille, which render() divides by 10 for its message.
    const int percent =
        total > 0 ? static_cast<int>(100.0 * double(pass.fetches) / double(total)) : 0;
    result.permille = pass.stopped ? percent * 10 : 1000;
    // A member of a local is copied on return unless it is moved.
    return std::move(pass.image);
}

// The module's pixels from the tool's own engine, with what the instance holds.
cli::image::RgbaImage ModuleJobs::renderedDirectly(const ShownFrame &shown) {
    // The direct engine gets no observer here, so the status stays at "starting" until the job is
    // published.
    Module &m = *module_;
    const harness::FilterSettings held = harness::readInstanceSettings(*m.host, m.instance->get());
    const FocusRule rule = frameFocusRule(held, shown.job.startTime, shown.job.endTime, m.services);
    m.services.log().clear();
    return renderDirect(shown.inputs.color, shown.inputs.depth, rule, setup_.fields, 0);
}

// Works on a status of its own and publishes it whole at the end. A standard exception becomes a
// Failed result, so render_ does not stay Running and block later jobs.
void ModuleJobs::render(const ShownFrame &shown) {
    JobStatus result;
    result.path = shown.job.outputPath;
    try {
        points_.placeIn(module_->scene);
        const cli::image::RgbaImage image =
            setup_.directRender ? renderedDirectly(shown) : renderedByModule(shown, result);
        // A cancel that comes before the write holds, however far the pass got.
        if (cancelRender_) {
            result.state = JobState::Cancelled;
            result.message = "cancelled with " + std::to_string(result.permille / 10) +
                             "% of it done; nothing was written";
        } else {
            // Examined again: the file may have changed since the preview started.
            OutputRules rules;
            rules.force = setup_.force;
            rules.sync = setup_.sync;
            OutputTarget target = examineOutput(result.path, "-o", rules);
            target.quality = setup_.quality;
            target.colorBack = setup_.colorBack;
            PreparedOutput output(target, image);
            output.commit();
            result.state = JobState::Done;
            result.permille = 1000;
            result.secondsLeft = 0.0;
            result.message = "wrote " + result.path;
        }
    } catch (const std::exception &error) {
        result.state = JobState::Failed;
        result.message = error.what();
    }
    publish(render_, std::move(result));
}

// The module's block is made in memory first; if that throws, the output has not been touched.
void ModuleJobs::saveSettings(bool binary) {
    JobStatus result;
    result.path = settingsPath(binary);
    try {
        const std::string bytes = harness::settingsFileBytes(
            *module_->host, module_->instance->get(), binary ? IO_BINARY : IO_TEXT);
        // Examined again: the file may have changed since the preview started.
        SettingsOutputRules rules;
        rules.text = !binary;
        rules.forceOffered = false;
        rules.sync = setup_.sync;
        writeSettingsOutput(examineSettingsOutput(result.path, "--save-settings", rules), bytes);
        result.state = JobState::Done;
        result.message = std::string("saved the settings (") + (binary ? "binary" : "text") +
                         ") to " + result.path + clickedPointNote();
    } catch (const std::exception &error) {
        result.state = JobState::Failed;
        result.message = error.what();
    }
    publish(save_, std::move(result));
}

void ModuleJobs::publish(JobStatus &slot, JobStatus result) {
    std::lock_guard<std::mutex> lock(mutex_);
    // `result` starts with serial 0, so the count comes from the slot: 4 becomes 5, which ends the
    // wait of a save() that saw 4.
    result.serial = slot.serial + 1;
    slot = std::move(result);
    changed_.notify_all();
}

std::string ModuleJobs::clickedPointNote() const {
    const harness::FilterSettings held =
        harness::readInstanceSettings(*module_->host, module_->instance->get());
    const std::string options = points_.pointOptions(held.nearName, held.farName);
    if (options.empty())
        return "";
    return "; it names clicked points, whose depths the block does not hold: render it with " +
           options;
}

} // namespace cli::preview
