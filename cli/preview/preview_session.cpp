#include "cli/preview/preview_session.h"

#include "cli/image/image_io.h"
#include "cli/preview/number_text.h"
#include "cli/preview/render_line.h"

#include <chrono>
#include <cmath>
#include <utility>

namespace cli::preview {

namespace {

constexpr char PANEL_CLOSED[] = "the options panel is closed while a render or a save runs";
constexpr std::chrono::milliseconds PANEL_REOPEN_WAIT{1000};

SceneDescription withFields(SceneDescription scene, bool fields) {
    scene.fields = fields;
    return scene;
}

} // namespace

PreviewSession::PreviewSession(const PreviewOptions &options, const SceneDescription &scene,
                               FrameInputs inputs)
    : options_(options), inputs_(std::move(inputs)),
      depthPicture_(cli::image::depthPreview(inputs_.depth)),
      points_(withFields(scene, options.fields), inputs_.color.width, inputs_.color.height,
              options.startTime, options.endTime),
      live_(inputs_, options.fields), jobs_(options_, inputs_, points_, user_) {}

void PreviewSession::stop() {
    jobs_.stop();
    user_.shutDown();
}

PanelSettings PreviewSession::current() const {
    return points_.measure(readPanelControls(user_.view()));
}

PanelView PreviewSession::openView() const {
    PanelView view = user_.view();
    if (!view.open && jobs_.panelFailure() == 0 && user_.waitOpen(view.openings, PANEL_REOPEN_WAIT))
        view = user_.view();
    return view;
}

std::string PreviewSession::setControl(int number, double value) {
    const PanelView view = openView();
    const ControlView *control = view.find(number);
    if (!view.open)
        return PANEL_CLOSED;
    if (control == nullptr)
        return "the panel has no control " + std::to_string(number);
    const std::string error = controlValueError(
        *control, value, [this](ItemId id) { return points_.item(id) != nullptr; });
    if (!error.empty())
        return error;
    bool done = false;
    if (control->kind == DESC_FLOAT) {
        // The field keeps single precision, as the saved settings do.
        done = user_.setFloat(number, static_cast<float>(value));
    } else {
        const int64_t whole = static_cast<int64_t>(value);
        done = user_.setInt(number, static_cast<int32_t>(static_cast<uint32_t>(whole)));
    }
    return done ? "" : "the options panel closed meanwhile";
}

std::string PreviewSession::focusAt(int x, int y, bool widen) {
    const cli::image::DepthImage &depth = inputs_.depth;
    if (x < 0 || y < 0 || x >= depth.width || y >= depth.height)
        return "the pixel lies outside the frame";
    const double d = depth.depth[static_cast<size_t>(y) * depth.width + x];
    if (!std::isfinite(d) || d < 0.0)
        return "no surface under this pixel (its depth is " + numberText(d) + ")";
    const PanelView view = openView();
    const ControlView *nearList = nthOfKind(view, DESC_ITEM_LIST, 0);
    const ControlView *farList = nthOfKind(view, DESC_ITEM_LIST, 1);
    if (!view.open)
        return PANEL_CLOSED;
    if (nearList == nullptr || farList == nullptr)
        return "the panel has no focus object lists";

    const ListChange change = points_.click(d, widen, readPanelControls(view));
    if (change.farList)
        user_.setInt(farList->number, static_cast<int32_t>(*change.farList));
    if (change.nearList)
        user_.setInt(nearList->number, static_cast<int32_t>(*change.nearList));
    return "";
}

std::string PreviewSession::focusOn(ItemId id) {
    if (id != 0 && points_.item(id) == nullptr)
        return "no object with the id " + std::to_string(id);
    const PanelView view = openView();
    const ControlView *nearList = nthOfKind(view, DESC_ITEM_LIST, 0);
    const ControlView *farList = nthOfKind(view, DESC_ITEM_LIST, 1);
    if (!view.open)
        return PANEL_CLOSED;
    if (nearList == nullptr || farList == nullptr)
        return "the panel has no focus object lists";
    if (!user_.setInt(nearList->number, static_cast<int32_t>(id)) ||
        !user_.setInt(farList->number, static_cast<int32_t>(id)))
        return "the options panel closed meanwhile";
    return "";
}

std::string PreviewSession::closePanel(bool confirm) {
    const PanelView view = openView();
    if (!view.open)
        return PANEL_CLOSED;
    if (!user_.close(confirm))
        return "the options panel closed meanwhile";
    user_.waitOpen(view.openings, PANEL_REOPEN_WAIT);
    return "";
}

std::shared_ptr<const cli::image::RgbaImage>
PreviewSession::previewFrame(const PanelSettings &settings) {
    return live_.frame(
        {settings.nearDepth, settings.farDepth, settings.focusArea, settings.blurAmount});
}

cli::image::RgbaImage PreviewSession::focusMapFrame(const PanelSettings &settings) {
    harness::FilterSettings held;
    held.nearName = settings.nearName;
    held.farName = settings.farName;
    held.focusArea = settings.focusArea;
    held.blurAmount = settings.blurAmount;
    return points_.focusMap(held, inputs_.depth);
}

std::vector<std::string> PreviewSession::renderCommand(const PanelSettings &settings) const {
    return renderCommandLine(options_, settings, points_);
}

} // namespace cli::preview
