// One preview: the loaded module with one filter instance, its options panel
// kept open for the web page (WebPanelUser), the live frame from the direct
// engine, and Render and Save through the module.
//
// Every call into the module runs on the thread that calls run(); the page's
// requests reach it only through the panel user and the actions below.
#ifndef LENSMIST_CLI_PREVIEW_PREVIEW_SESSION_H
#define LENSMIST_CLI_PREVIEW_PREVIEW_SESSION_H

#include "cli/plan/frame_inputs.h"
#include "cli/scene/scene_file.h"
#include "depth/blur_radius.h"
#include "harness/filter_host.h"
#include "harness/panel_host.h"
#include "harness/scene.h"
#include "harness/settings_file.h"
#include "cli/preview/web_panel_user.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cli::preview {

struct PreviewOptions {
    std::string colorPath;
    std::string depthPath; // the color file itself when one file holds both
    std::string depthChannel;
    std::string scenePath;
    std::string settingsPath;    // read once at the start; empty: the module's defaults
    std::string outputPath;      // Render writes here; empty: no Render
    std::string settingsOutPath; // Save settings writes here; empty: beside the output
    std::string modulePath;
    bool fields = false;
    double startTime = 0.0;
    double endTime = 0.0;
};

// An object the two lists offer, by its item id in the host's scene.
struct ListItem {
    ItemId id = 0;
    std::string name;
    bool focusPoint = false; // one of the two objects a click places
};

// What the panel holds now, read as the module's pass would read it.
struct PanelSettings {
    ItemId nearItem = 0;
    ItemId farItem = 0;
    double focusArea = 0.0;
    int32_t blurAmount = 0;
    std::string nearName, farName;
    double nearDepth = 0.0; // from the module's own focus-depth code
    double farDepth = 0.0;
};

enum class JobState { Idle, Running, Done, Cancelled, Failed };

struct JobStatus {
    JobState state = JobState::Idle;
    uint64_t serial = 0; // counts finished jobs
    int64_t steps = 0;   // progress steps the module reported
    int32_t total = 0;   // steps it announced
    std::string message;
    std::string path;
};

const char *jobStateName(JobState state);

class PreviewSession {
public:
    // Throws ToolError for a module that cannot be loaded or started, or a
    // settings file the module does not take.
    PreviewSession(const PreviewOptions &options, const SceneDescription &scene,
                   FrameInputs inputs);
    ~PreviewSession();
    PreviewSession(const PreviewSession &) = delete;
    PreviewSession &operator=(const PreviewSession &) = delete;

    // The module's thread: keeps the options panel open and runs the actions
    // the page asks for, until stop().
    void run();
    // Ends run(): the open panel is cancelled, a running render is stopped
    // through the module's monitor and nothing is written for it.
    void stop();

    const PreviewOptions &options() const { return options_; }
    const FrameInputs &inputs() const { return inputs_; }
    const std::vector<ListItem> &items() const { return items_; }
    WebPanelUser &panelUser() { return user_; }
    // A panel activation that failed, as its result code; 0 while all is well.
    int32_t panelFailure() const { return panelFailure_; }

    // The values the open panel holds (else those of the last panel).
    PanelSettings current() const;
    // Each returns an error text for the page, or "" when done.
    std::string setControl(int number, double value);
    // Focus at the depth under pixel (x, y); `widen` moves only the nearer or
    // the farther focus depth, and only outward, to include it.
    std::string focusAt(int x, int y, bool widen);
    // Both lists show `id` (0: none).
    std::string focusOn(ItemId id);
    // Confirms the open panel (the module writes its values into the
    // instance) or cancels it (the instance keeps what it had); the module
    // opens it again at once.
    std::string closePanel(bool confirm);
    // The depths the two focus points were last placed at.
    double nearPointDepth() const;
    double farPointDepth() const;

    // The frame as the module would filter it with these settings, from the
    // direct engine, and the focal-plane picture.
    // Shared, not copied: the server sends it while later changes render.
    std::shared_ptr<const cli::image::RgbaImage> previewFrame(const PanelSettings &settings);
    cli::image::RgbaImage focusMapFrame(const PanelSettings &settings);
    const cli::image::RgbaImage &depthFrame() const { return depthPicture_; }

    // Render and Save confirm the open panel first, then run on the module's
    // thread. False when there is nowhere to write or a job is running.
    bool startRender();
    void cancelRender();
    JobStatus renderStatus() const;
    // Waits until the render status differs from `seen` (serial, state or
    // steps), at most `timeout` ms; returns the status then.
    JobStatus waitRenderChange(const JobStatus &seen, int timeoutMs) const;

    // Saves in binary or text form; waits for the result.
    JobStatus save(bool binary);
    // Where save() writes that form; empty when there is nowhere.
    std::string settingsPath(bool binary) const;

    // The `lensmist render` command line that gives the same frame.
    std::vector<std::string> renderCommand(const PanelSettings &settings) const;

private:
    enum class Action { None, Render, SaveBinary, SaveText };
    void runAction(Action action);
    void render();
    void saveSettings(bool binary);
    // Stores a finished job's `result` in `slot` as its next serial and wakes the waiters.
    void publish(JobStatus &slot, JobStatus result);
    // For a saved block that names a clicked point: the options that place it.
    std::string clickedPointNote() const;
    void placePoints(harness::Scene &scene) const;
    bool requestAction(Action action);
    std::vector<harness::PositionKey> pointKeys(double depth) const;
    PanelSettings settingsOf(const PanelView &view) const;
    // The open panel's controls; waits a little for a panel that is about to
    // open again. Closed (open false) during a render or a save.
    PanelView openView() const;
    const ListItem *item(ItemId id) const;

    PreviewOptions options_;
    SceneDescription description_;
    FrameInputs inputs_;
    cli::image::RgbaImage depthPicture_;
    std::vector<ListItem> items_;
    ItemId nearPoint_ = 0, farPoint_ = 0;

    // The module's side, used on the run() thread only.
    struct ModuleSide;
    std::unique_ptr<ModuleSide> module_;
    WebPanelUser user_;
    std::atomic<int32_t> panelFailure_{0};

    // The page's side: the focus points and the scene the live frame measures.
    mutable std::mutex previewMutex_;
    mutable harness::HostServices previewServices_;
    harness::Scene previewScene_;
    double nearPointDepth_ = 0.0, farPointDepth_ = 0.0;
    std::optional<FocusRule> cachedRule_;
    std::shared_ptr<const cli::image::RgbaImage> cachedFrame_;

    mutable std::mutex jobMutex_;
    mutable std::condition_variable jobChanged_;
    Action pending_ = Action::None;
    bool stopping_ = false;
    std::atomic<bool> cancelRender_{false};
    JobStatus render_;
    JobStatus save_;
};

} // namespace cli::preview

#endif
