// The module's side of a preview: the loaded module with one filter instance,
// its options panel kept open for the page, and the Render and Save jobs the
// page asks for. Every call into the module runs on the thread that calls run().
#ifndef LENSMIST_CLI_PREVIEW_MODULE_JOBS_H
#define LENSMIST_CLI_PREVIEW_MODULE_JOBS_H

#include "cli/plan/frame_inputs.h"
#include "cli/preview/click_points.h"
#include "cli/preview/job_status.h"
#include "cli/preview/preview_options.h"
#include "cli/preview/web_panel_user.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace cli::preview {

class ModuleJobs {
public:
    // Throws ToolError for a module that cannot be loaded or started, or a
    // settings file the module does not take. Each argument must outlive it.
    ModuleJobs(const PreviewOptions &options, const FrameInputs &inputs, const ClickPoints &points,
               WebPanelUser &user);
    ~ModuleJobs();
    ModuleJobs(const ModuleJobs &) = delete;
    ModuleJobs &operator=(const ModuleJobs &) = delete;

    // Keeps the options panel open and runs the jobs asked for, until stop().
    void run();
    // Ends run(); a running render is stopped through the module's monitor.
    void stop();
    // A panel activation that failed, as its result code; 0 while all is well.
    int32_t panelFailure() const { return panelFailure_; }

    // False when there is nowhere to write or a job is running.
    bool startRender();
    void cancelRender();
    JobStatus renderStatus() const;
    JobStatus waitRenderChange(const JobStatus &seen, int timeoutMs) const;
    // Waits for the result.
    JobStatus save(bool binary);

private:
    enum class Action { None, Render, SaveBinary, SaveText };
    bool requestAction(Action action);
    void runAction(Action action);
    void render();
    void saveSettings(bool binary);
    // Stores a finished job's `result` in `slot` as its next serial and wakes the waiters.
    void publish(JobStatus &slot, JobStatus result);
    // For a saved block that names a clicked point: the options that place it.
    std::string clickedPointNote() const;

    const PreviewOptions &options_;
    const FrameInputs &inputs_;
    const ClickPoints &points_;
    WebPanelUser &user_;

    struct Module;
    std::unique_ptr<Module> module_;
    std::atomic<int32_t> panelFailure_{0};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Action pending_ = Action::None;
    bool stopping_ = false;
    std::atomic<bool> cancelRender_{false};
    JobStatus render_;
    JobStatus save_;
};

} // namespace cli::preview

#endif
