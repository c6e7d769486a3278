#include "cli/preview/preview_session.h"

#include "cli/image/image_io.h"
#include "cli/plan/focus_area_value.h"
#include "cli/preview/number_text.h"
#include "cli/preview/render_line.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace cli::preview {

namespace {

constexpr char PANEL_CLOSED[] = "the options panel is closed while a render or a save runs";
constexpr std::chrono::milliseconds PANEL_REOPEN_WAIT{1000};

// `value` rounded up to three significant digits, for a value to type.
double roundedUp(double value) {
    if (!(value > 0.0) || !std::isfinite(value))
        return value;
    const double unit = std::pow(10.0, std::floor(std::log10(value)) - 2);
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", std::ceil(value / unit) * unit);
    return std::strtod(text, nullptr);
}

SceneDescription withFields(SceneDescription scene, bool fields) {
    scene.fields = fields;
    return scene;
}

} // namespace

PreviewSession::PreviewSession(const PreviewOptions &options, const SceneDescription &scene,
                               FrameInputs inputs)
    : options_(options), inputs_(std::move(inputs)),
      depthPicture_(cli::image::depthPreview(inputs_.depth)),
      depthScale_(cli::image::depthPreviewScale(inputs_.depth)),
      reach_(surfaceReachFor(inputs_.depth.width, inputs_.depth.height)), warnings_(inputs_.depth),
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
    return setControl(number, &value, nullptr);
}

std::string PreviewSession::setControlText(int number, const std::string &text) {
    return setControl(number, nullptr, &text);
}

std::string PreviewSession::setControl(int number, const double *given, const std::string *text) {
    const PanelView view = openView();
    const ControlView *control = view.find(number);
    if (!view.open)
        return PANEL_CLOSED;
    if (control == nullptr)
        return "the panel has no control " + std::to_string(number);
    // The focus area takes what `lensmist render --focus-area` takes, refused
    // in its words with the field's label for the option.
    const bool focusArea = control == nthOfKind(view, DESC_FLOAT, 0);
    double value = given != nullptr ? *given : 0.0;
    if (text != nullptr) {
        if (focusArea) {
            const std::string error = focusAreaTextError(*text, control->label, value);
            if (!error.empty())
                return error;
        } else {
            char *end = nullptr;
            value = std::strtod(text->c_str(), &end);
            if (text->empty() || *end != '\0')
                return control->label + ": \"" + *text + "\" is not a number";
        }
    } else if (focusArea) {
        const std::string error = focusAreaValueError(value, control->label);
        if (!error.empty())
            return error;
    }
    const std::string error = controlValueError(
        *control, value, [this](ItemId id) { return points_.item(id) != nullptr; });
    if (!error.empty())
        return error;
    {
        std::lock_guard<std::mutex> lock(notesMutex_);
        offer_ = {};
    }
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

std::string PreviewSession::focusAt(int x, int y, bool widen, bool single) {
    const cli::image::DepthImage &depth = inputs_.depth;
    if (x < 0 || y < 0 || x >= depth.width || y >= depth.height)
        return "the pixel lies outside the frame";
    const double d = depth.depth[static_cast<size_t>(y) * depth.width + x];
    if (!std::isfinite(d) || d < 0.0)
        return "no surface under this pixel (its depth is " + numberText(d) + ")";
    ClickedSurface clicked;
    clicked.valid = true;
    clicked.single = single;
    if (single) {
        clicked.range.found = true;
        clicked.range.clicked = clicked.range.nearest = clicked.range.farthest = d;
        clicked.range.pixels = 1;
    } else {
        clicked.range = surfaceAt(depth, x, y, reach_);
    }
    const PanelView view = openView();
    const ControlView *nearList = nthOfKind(view, DESC_ITEM_LIST, 0);
    const ControlView *farList = nthOfKind(view, DESC_ITEM_LIST, 1);
    if (!view.open)
        return PANEL_CLOSED;
    if (nearList == nullptr || farList == nullptr)
        return "the panel has no focus object lists";

    const ListChange change = points_.click(clicked.range.nearest, clicked.range.farthest, widen,
                                            readPanelControls(view));
    if (change.farList)
        user_.setInt(farList->number, static_cast<int32_t>(*change.farList));
    if (change.nearList)
        user_.setInt(nearList->number, static_cast<int32_t>(*change.nearList));
    std::lock_guard<std::mutex> lock(notesMutex_);
    surface_ = clicked;
    offer_ = {};
    return "";
}

ClickedSurface PreviewSession::clickedSurface() const {
    std::lock_guard<std::mutex> lock(notesMutex_);
    return surface_;
}

FocusAreaOffer PreviewSession::offer() const {
    std::lock_guard<std::mutex> lock(notesMutex_);
    return offer_;
}

LiveReport PreviewSession::liveReport(const PanelSettings &s) {
    FocusView focus;
    focus.nearName = s.nearName;
    focus.farName = s.farName;
    focus.rule = {s.nearDepth, s.farDepth, s.focusArea, s.blurAmount};
    return warnings_.report(focus);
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

    FocusAreaOffer offer;
    const PanelSettings now = current();
    const uint64_t total = inputs_.depth.depth.size();
    const FocusRule rule{now.nearDepth, now.farDepth, now.focusArea, now.blurAmount};
    const uint64_t sharp = warnings_.sharpPixels(rule);
    if (id != 0 && now.blurAmount > 0 && now.nearDepth == now.farDepth &&
        static_cast<double>(sharp) < FEW_SHARP_FRACTION * static_cast<double>(total)) {
        // A box of radius 0 needs blurAmount * distance / focusArea < 1: a
        // focus area a little above blurAmount * within keeps [d - within,
        // d + within] sharp. The surface of an object lies in front of its
        // pivot, within the reach a click's surface has.
        offer.valid = true;
        offer.name = now.nearName;
        offer.depth = now.nearDepth;
        offer.sharpPixels = sharp;
        offer.within = std::fabs(now.nearDepth) * reach_.depthFraction;
        offer.focusArea = roundedUp(now.blurAmount * offer.within * 1.001);
        offer.sharpWithOffer = sharpPixelCount(
            {now.nearDepth, now.farDepth, static_cast<float>(offer.focusArea), now.blurAmount},
            inputs_.depth.depth);
    }
    std::lock_guard<std::mutex> lock(notesMutex_);
    offer_ = offer;
    surface_ = {};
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
