// One preview: the module's side (ModuleJobs), the page's copy of the scene
// with its two click points (ClickPoints), the frame shown (ShownFrame) and
// its live picture (LiveFrame), with the options panel kept open for the web
// page (WebPanelUser).
//
// Every call into the module runs on the thread that calls run(); the page's
// requests reach it only through the panel user and the actions below.
#ifndef LENSMIST_CLI_PREVIEW_PREVIEW_SESSION_H
#define LENSMIST_CLI_PREVIEW_PREVIEW_SESSION_H

#include "cli/plan/frame_inputs.h"
#include "cli/plan/frame_plan.h"
#include "cli/plan/image_options.h"
#include "cli/plan/module_choice.h"
#include "cli/plan/render_request.h"
#include "cli/preview/click_points.h"
#include "cli/preview/job_status.h"
#include "cli/preview/live_frame.h"
#include "cli/preview/live_warnings.h"
#include "cli/preview/module_jobs.h"
#include "cli/preview/panel_controls.h"
#include "cli/preview/shown_frame.h"
#include "cli/preview/surface_focus.h"
#include "cli/preview/web_panel_user.h"
#include "cli/scene/scene_file.h"
#include "harness/settings_file.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cli::preview {

// What a preview works on: the checked plan of its command line.
struct PreviewSetup {
    RenderRequest request;        // the command line, as `lensmist render` takes it
    std::string settingsOutPath;  // --save-settings
    SceneDescription scene;       // its fields decided
    std::vector<FrameJob> frames; // at least one: a still, or each frame of --frames
    size_t firstShown = 0;
    std::unique_ptr<LoadedModule> module;
    std::optional<harness::FilterSettings> settings; // none: the module's defaults
    ImageConventions conventions; // how the passes are read and the result encoded
    // Reads a frame's passes; by default its files, as `lensmist render` reads them.
    std::function<FrameInputs(const FrameJob &)> readFrame;
};

// What the last click focused on.
struct ClickedSurface {
    bool valid = false;
    bool single = false; // the single depth under the pointer, not its surface
    SurfaceRange range;
};

// After "Focus on object" left hardly any pixel sharp: the focus area that
// keeps the pixels within `within` of the object's depth sharp.
struct FocusAreaOffer {
    bool valid = false;
    std::string name;
    double depth = 0.0;
    uint64_t sharpPixels = 0; // with the object's focus as it is
    double focusArea = 0.0;
    double within = 0.0;
    uint64_t sharpWithOffer = 0;
};

class PreviewSession {
public:
    // Throws ToolError for a module that cannot serve, or a first frame that
    // cannot be read.
    explicit PreviewSession(PreviewSetup setup);
    PreviewSession(const PreviewSession &) = delete;
    PreviewSession &operator=(const PreviewSession &) = delete;

    // The module's thread: keeps the options panel open and runs the actions
    // the page asks for, until stop().
    void run() { jobs_.run(); }
    // Ends run(): the open panel is cancelled, a running render is stopped
    // through the module's monitor and nothing is written for it.
    void stop();

    const RenderRequest &request() const { return request_; }
    bool fields() const { return fields_; }
    const std::vector<FrameJob> &frames() const { return frames_; }
    // The frame the page shows now.
    std::shared_ptr<const ShownFrame> shown() const;
    // Shows frame `index` of frames(), its passes read; an error text for the
    // page, or "" when done.
    std::string showFrame(size_t index);

    const std::vector<ListItem> &items() const { return points_.items(); }
    WebPanelUser &panelUser() { return user_; }
    // A panel activation that failed, as its result code; 0 while all is well.
    int32_t panelFailure() const { return jobs_.panelFailure(); }

    // The values the open panel holds (else those of the last panel), the
    // depths measured in the shown frame.
    PanelSettings current() const;
    // Each returns an error text for the page, or "" when done.
    std::string setControl(int number, double value);
    // The same for a value as typed: the focus area field refuses what
    // `lensmist render --focus-area` refuses, in the same words.
    std::string setControlText(int number, const std::string &text);
    // Focus on the surface under pixel (x, y) of the shown frame (see
    // surfaceAt), or with `single` at the depth under it alone; `widen` moves
    // only the nearer or the farther focus depth, and only outward, to include it.
    std::string focusAt(int x, int y, bool widen, bool single = false);
    // Both lists show `id` (0: none). When that leaves fewer than
    // FEW_SHARP_FRACTION of the pixels sharp, offer() says what would help.
    std::string focusOn(ItemId id);
    ClickedSurface clickedSurface() const;
    FocusAreaOffer offer() const;
    // The warnings `lensmist render` would give for `settings` on the shown frame.
    LiveReport liveReport(const PanelSettings &settings) const;
    // Confirms the open panel (the module writes its values into the
    // instance) or cancels it (the instance keeps what it had); the module
    // opens it again at once.
    std::string closePanel(bool confirm);
    // The depths the two focus points were last placed at.
    double nearPointDepth() const { return points_.nearPointDepth(); }
    double farPointDepth() const { return points_.farPointDepth(); }

    // The shown frame as the module would filter it with these settings, from
    // the direct engine, and the focal-plane picture.
    // Shared, not copied: the server sends it while later changes render.
    std::shared_ptr<const cli::image::RgbaImage> previewFrame(const PanelSettings &settings);
    cli::image::RgbaImage focusMapFrame(const PanelSettings &settings);

    // Render and Save confirm the open panel first, then run on the module's
    // thread. Render writes the shown frame's output; false when it has none
    // or a job is running.
    bool startRender() { return jobs_.startRender(shown()); }
    void cancelRender() { jobs_.cancelRender(); }
    JobStatus renderStatus() const { return jobs_.renderStatus(); }
    // Waits until the render status differs from `seen` (serial, state or
    // steps), at most `timeout` ms; returns the status then.
    JobStatus waitRenderChange(const JobStatus &seen, int timeoutMs) const {
        return jobs_.waitRenderChange(seen, timeoutMs);
    }

    // Saves in binary or text form; waits for the result.
    JobStatus save(bool binary) { return jobs_.save(binary); }
    // Where save() writes that form; empty when there is nowhere.
    std::string settingsPath(bool binary) const { return jobs_.settingsPath(binary); }

    // The `lensmist render` command line that gives the shown frame with these settings.
    std::vector<std::string> renderCommand(const PanelSettings &settings) const;

private:
    // The open panel's controls; waits a little for a panel that is about to
    // open again. Closed (open false) during a render or a save.
    PanelView openView() const;
    std::shared_ptr<const ShownFrame> readShown(size_t index) const;
    std::string setControl(int number, const double *value, const std::string *text);

    const RenderRequest request_;
    const bool fields_;
    const std::vector<FrameJob> frames_;
    const std::function<FrameInputs(const FrameJob &)> readFrame_;
    mutable std::mutex shownMutex_;
    std::shared_ptr<const ShownFrame> shown_;
    mutable std::mutex notesMutex_;
    ClickedSurface surface_;
    FocusAreaOffer offer_;
    ClickPoints points_;
    LiveFrame live_;
    WebPanelUser user_;
    ModuleJobs jobs_;
};

} // namespace cli::preview

#endif
