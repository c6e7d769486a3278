// The module's side of a preview: the loaded module with one filter instance,
// its options panel kept open for the page, and the Render and Save jobs the
// page asks for. Every call into the module runs on the thread that calls run().
#ifndef LENSMIST_CLI_PREVIEW_MODULE_JOBS_H
#define LENSMIST_CLI_PREVIEW_MODULE_JOBS_H

#include "cli/image/color_conversion.h"
#include "cli/plan/module_choice.h"
#include "cli/preview/click_points.h"
#include "cli/preview/job_status.h"
#include "cli/preview/shown_frame.h"
#include "cli/preview/web_panel_user.h"
#include "harness/settings_file.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace cli::preview {

// How the jobs run.
struct JobSetup {
    bool directRender = false; // Render through the direct engine, not the module's pass
    bool fields = false;       // the frames' fields, for the direct engine
    bool force = false;        // Render replaces a read-only output
    int bands = 1;             // of the module's pass, run at once
    bool sync = true;          // outputs reach the disk before they take their names
    std::string binarySettingsPath, textSettingsPath; // where Save writes; empty: nowhere
    int quality = 0; // of a JPEG or WebP output; 0: the format's default
    // An OpenEXR or HDR output's way back into the input's color space; null: none.
    std::shared_ptr<const cli::image::ColorConversion> colorBack;
};

class ModuleJobs {
public:
    // Throws ToolError for a module that cannot serve as the host's filter.
    // `settings` go into the instance (none: it keeps the module's defaults).
    // `points` and `user` must outlive it.
    ModuleJobs(std::unique_ptr<LoadedModule> module,
               const std::optional<harness::FilterSettings> &settings, JobSetup setup,
               const ClickPoints &points, WebPanelUser &user);
    ~ModuleJobs();
    ModuleJobs(const ModuleJobs &) = delete;
    ModuleJobs &operator=(const ModuleJobs &) = delete;

    // Keeps the options panel open and runs the jobs asked for, until stop().
    void run();
    // Ends run(); a running render is stopped through the module's monitor.
    void stop();
    // A panel activation that failed, as its result code; 0 while all is well.
    int32_t panelFailure() const { return panelFailure_; }

    // Renders `frame` into its output. False when it has none or a job is running.
    bool startRender(std::shared_ptr<const ShownFrame> frame);
    void cancelRender();
    JobStatus renderStatus() const;
    JobStatus waitRenderChange(const JobStatus &seen, int timeoutMs) const;
    // Waits for the result.
    JobStatus save(bool binary);
    // Where save() writes that form; empty when there is nowhere.
    const std::string &settingsPath(bool binary) const {
        return binary ? setup_.binarySettingsPath : setup_.textSettingsPath;
    }

private:
    enum class Action { None, Render, SaveBinary, SaveText };
    bool requestAction(Action action, std::shared_ptr<const ShownFrame> frame);
    void runAction(Action action);
    void render(const ShownFrame &frame);
    cli::image::RgbaImage renderedByModule(const ShownFrame &frame, JobStatus &result);
    cli::image::RgbaImage renderedDirectly(const ShownFrame &frame);
    void saveSettings(bool binary);
    // Stores a finished job's `result` in `slot` as its next serial and wakes the waiters.
    void publish(JobStatus &slot, JobStatus result);
    // For a saved block that names a clicked point: the options that place it.
    std::string clickedPointNote() const;

    const JobSetup setup_;
    const ClickPoints &points_;
    WebPanelUser &user_;

    struct Module;
    std::unique_ptr<Module> module_;
    std::atomic<int32_t> panelFailure_{0};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Action pending_ = Action::None;
    std::shared_ptr<const ShownFrame> renderFrame_;
    bool stopping_ = false;
    std::atomic<bool> cancelRender_{false};
    JobStatus render_;
    JobStatus save_;
};

} // namespace cli::preview

#endif
