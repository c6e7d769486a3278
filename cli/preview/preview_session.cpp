/*
 * Turns the page's requests into writes to the options panel's controls, reads of a frame's passes
 * and pictures or numbers computed from them. An edit fetches the panel through openView(), checks
 * the value, writes it through user_ and then updates the notes about the last click or offer.
 * Readers such as current() measure the panel's values against the shown frame, an immutable
 * object that showFrame() swaps as a whole. shownMutex_ guards that pointer and notesMutex_ guards
 * surface_ and offer_; the two are never held together. Expected refusals come back as text, with
 * "" for success.
 */
#include "cli/preview/preview_session.h"

#include "cli/engine/parallel_rows.h"
#include "cli/image/image_io.h"
#include "cli/plan/focus_area_value.h"
#include "cli/plan/render_options.h"
#include "cli/plan/settings_reading.h"
#include "cli/preview/number_text.h"
#include "cli/preview/saved_settings.h"
#include "cli/scene/host_text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace cli::preview {

namespace {

constexpr char PANEL_CLOSED[] = "the options panel is closed while a render or a save runs";
// The longest one wait for the panel lasts. closePanel() can wait twice, once before closing and
// once after, so it may take about two seconds.
constexpr std::chrono::milliseconds PANEL_REOPEN_WAIT{1000};

// `value` rounded up to three significant digits, for a value to type.
double roundedUp(double value) {
    // Zero, negative and non-finite values have no usable logarithm here and go back unchanged.
    if (!(value > 0.0) || !std::isfinite(value))
        return value;
    // The unit is the place of the third significant digit: 0.012345 gives 0.0001, and 123.45
    // units round up to 124, so the result is 0.0124.
    const double unit = std::pow(10.0, std::floor(std::log10(value)) - 2);
    char text[32];
    // Printing three digits and reading them back drops the binary residue of the multiplication,
    // so the result is the double nearest to the short decimal.
    std::snprintf(text, sizeof text, "%.3g", std::ceil(value / unit) * unit);
    return std::strtod(text, nullptr);
}

// Must not read setup.module: the constructor hands that pointer over in the same argument list,
// where the order of evaluation is not fixed.
JobSetup jobSetup(const PreviewSetup &setup) {
    JobSetup jobs;
    jobs.directRender = engineOf(setup.request) == "direct";
    jobs.fields = setup.scene.fields;
    jobs.force = setup.request.force;
    // As many bands as `lensmist render` runs by default: one per core.
    jobs.bands = threadCount(0);
    jobs.sync = !setup.request.noSync;
    jobs.quality = setup.conventions.quality;
    jobs.colorBack = setup.conventions.color;
    // One block for the whole sequence: named after its first frame's output.
    const std::string output = setup.frames.front().outputPath;
    // The frame list must not be empty here. The constructor ensures it, since reading the first
    // shown frame throws on an empty list before jobs_ is built.
    jobs.binarySettingsPath = savedSettingsPath(setup.settingsOutPath, output, true);
    jobs.textSettingsPath = savedSettingsPath(setup.settingsOutPath, output, false);
    return jobs;
}

} // namespace

// Members are initialised in the order the class declares them, and this relies on it: readShown()
// needs frames_ and readFrame_, and jobs_ is given points_ and user_, so it comes last and is
// destroyed first. The default reader copies its two values because `setup` is gone once the
// constructor returns.
PreviewSession::PreviewSession(PreviewSetup setup)
    : request_(setup.request), fields_(setup.scene.fields), frames_(setup.frames),
      readFrame_(
          setup.readFrame
              ? setup.readFrame
              : [depthChannel = setup.request.depthChannel,
                 conventions = setup.conventions](const FrameJob &job) {
                    return readFrameInputs(job.colorPath, job.depthPath, depthChannel,
                                           conventions);
                }),
      shown_(readShown(setup.firstShown)),
      points_(setup.scene, setup.request.nearDepth.value_or(0.0),
              setup.request.farDepth.value_or(0.0)),
      live_(fields_),
      jobs_(std::move(setup.module), setup.settings, jobSetup(setup), points_, user_) {}

// Takes no lock and changes no member, so a slow read holds up nobody. A bad index or unreadable
// passes throw: the constructor lets that through, showFrame() turns it into text.
std::shared_ptr<const ShownFrame> PreviewSession::readShown(size_t index) const {
    auto frame = std::make_shared<ShownFrame>();
    frame->index = index;
    frame->job = frames_.at(index);
    frame->inputs = readFrame_(frame->job);
    frame->depthPicture = cli::image::depthPreview(frame->inputs.depth);
    frame->depthScale = cli::image::depthPreviewScale(frame->inputs.depth);
    frame->reach = surfaceReachFor(frame->inputs.depth.width, frame->inputs.depth.height);
    frame->warnings =
        std::make_unique<LiveWarnings>(frame->inputs.depth, frame->inputs.depthSummary);
    return frame;
}

// The caller gets its own reference, so a frame in use stays alive when showFrame() replaces it.
// Code that needs several values from one frame should call this once and keep the pointer.
std::shared_ptr<const ShownFrame> PreviewSession::shown() const {
    std::lock_guard<std::mutex> lock(shownMutex_);
    return shown_;
}

std::string PreviewSession::showFrame(size_t index) {
    if (index >= frames_.size())
        return "no frame " + std::to_string(index) + " among the " +
               std::to_string(frames_.size()) + " frames";
    if (shown()->index == index)
        return "";
    // The passes are read before the lock is taken, and shown_ changes only after a complete read.
    // On failure the page keeps the frame it had.
    try {
        std::shared_ptr<const ShownFrame> frame = readShown(index);
        std::lock_guard<std::mutex> lock(shownMutex_);
        shown_ = std::move(frame);
    } catch (const std::exception &error) {
        return error.what();
    }
    return "";
}

void PreviewSession::stop() {
    jobs_.stop();
    user_.shutDown();
}

// Uses the panel user's view as it stands, without the wait of openView(), so it answers at once
// even while a render has the panel closed.
PanelSettings PreviewSession::current() const {
    return points_.measure(readPanelControls(user_.view()), *shown());
}

// The wait is skipped after a failed activation, when no reopening is to be expected. The view
// returned may still be closed, so callers check `open` before they use it.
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

// The two public forms pass exactly one of the pointers. All checks come before the first change,
// so a refused value leaves both the panel and the offer untouched.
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
            // The whole text has to be a number: "12x" stops at the x and is refused, "1e3" gives
            // 1000. Empty text needs its own test, because there strtod stops at the terminator as
            // it does after a good number.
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
        // An offer was worked out for the values before this edit, so it no longer holds.
        std::lock_guard<std::mutex> lock(notesMutex_);
        offer_ = {};
    }
    bool done = false;
    if (control->kind == DESC_FLOAT) {
        // The field keeps single precision, as the saved settings do.
        done = user_.setFloat(number, static_cast<float>(value));
    } else {
        // Goes through 64 bits because converting a double beyond the int32_t range directly is
        // undefined. The low 32 bits are kept: 4294967295 is stored as -1, the same bit pattern,
        // and -1 stays -1.
        const int64_t whole = static_cast<int64_t>(value);
        done = user_.setInt(number, static_cast<int32_t>(static_cast<uint32_t>(whole)));
    }
    return done ? "" : "the options panel closed meanwhile";
}

std::string PreviewSession::focusAt(int x, int y, bool widen, bool single) {
    const std::shared_ptr<const ShownFrame> frame = shown();
    const cli::image::DepthImage &depth = frame->inputs.depth;
    if (x < 0 || y < 0 || x >= depth.width || y >= depth.height)
        return "the pixel lies outside the frame";
    // Rows lie one after another: at width 640, pixel (5, 2) is element 1285. The cast comes first
    // so that the product is not computed in int.
    const double d = depth.depth[static_cast<size_t>(y) * depth.width + x];
    if (!std::isfinite(d) || d < 0.0)
        return "no surface under this pixel (its depth is " + numberText(d) + ")";
    ClickedSurface clicked;
    clicked.valid = true;
    clicked.single = single;
    // One pixel makes a range whose ends coincide, so the click below handles both modes alike.
    if (single) {
        clicked.range.found = true;
        clicked.range.clicked = clicked.range.nearest = clicked.range.farthest = d;
        clicked.range.pixels = 1;
    } else {
        clicked.range = surfaceAt(depth, x, y, frame->reach);
    }
    const PanelView view = openView();
    const ControlView *nearList = nthOfKind(view, DESC_ITEM_LIST, 0);
    const ControlView *farList = nthOfKind(view, DESC_ITEM_LIST, 1);
    if (!view.open)
        return PANEL_CLOSED;
    if (nearList == nullptr || farList == nullptr)
        return "the panel has no focus object lists";

    // The change names just the lists that need another item; an empty side leaves its list as it
    // is, as when widening moves one end.
    const ListChange change = points_.click(clicked.range.nearest, clicked.range.farthest, widen,
                                            readPanelControls(view), *frame);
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

// The temporary pointer from shown() lives to the end of the statement, which keeps the frame
// alive during the report.
LiveReport PreviewSession::liveReport(const PanelSettings &s) const {
    FocusView focus;
    focus.nearName = s.nearName;
    focus.farName = s.farName;
    focus.rule = {s.nearDepth, s.farDepth, s.focusArea, s.blurAmount};
    return shown()->warnings->report(focus);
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
    // The near list is written first; if that fails, the far list is not tried and the notes stay
    // as they were.
    if (!user_.setInt(nearList->number, static_cast<int32_t>(id)) ||
        !user_.setInt(farList->number, static_cast<int32_t>(id)))
        return "the options panel closed meanwhile";

    FocusAreaOffer offer;
    const std::shared_ptr<const ShownFrame> frame = shown();
    // Reads the panel again, since the view taken above still holds the values from before the two
    // writes.
    const PanelSettings now = points_.measure(readPanelControls(user_.view()), *frame);
    const uint64_t total = frame->inputs.depth.depth.size();
    const uint64_t sharp =
        frame->warnings->sharpPixels({now.nearDepth, now.farDepth, now.focusArea, now.blurAmount});
    // An offer needs a chosen object, some blur, and both focus depths equal, because the formula
    // below assumes a single distance d.
    if (id != 0 && now.blurAmount > 0 && now.nearDepth == now.farDepth &&
        static_cast<double>(sharp) < FEW_SHARP_FRACTION * static_cast<double>(total)) {
        // A box of radius 0 needs blurAmount * distance / focusArea < 1: a
        // focus area a little above blurAmount * within keeps [d - within,
        // d + within] sharp. An object's surface lies in front of its pivot,
        // within the reach a click's surface has.
        offer.valid = true;
        offer.name = now.nearName;
        offer.depth = now.nearDepth;
        offer.sharpPixels = sharp;
        offer.within = std::fabs(now.nearDepth) * frame->reach.depthFraction;
        // The factor and the rounding up keep the inequality strict. With blurAmount 8 and within
        // 0.2 the product is 1.6, the offer 1.61, and 8 * 0.2 / 1.61 is about 0.994, below 1.
        offer.focusArea = roundedUp(now.blurAmount * offer.within * 1.001);
        // Counted with the offer cast to float, the precision the field would hold it in.
        offer.sharpWithOffer = sharpPixelCount(
            {now.nearDepth, now.farDepth, static_cast<float>(offer.focusArea), now.blurAmount},
            frame->inputs.depth.depth);
    }
    // Stored even when invalid, which removes an earlier offer. The clicked surface goes too, as
    // the focus now comes from an object.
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
    // Passes the count from before the close, so an opening that has already happened by now is
    // noticed too. The close has succeeded either way, so the outcome of the wait is not reported.
    user_.waitOpen(view.openings, PANEL_REOPEN_WAIT);
    return "";
}

std::shared_ptr<const cli::image::RgbaImage>
PreviewSession::previewFrame(const PanelSettings &settings) {
    return live_.frame(
        shown(), {settings.nearDepth, settings.farDepth, settings.focusArea, settings.blurAmount});
}

cli::image::RgbaImage PreviewSession::focusMapFrame(const PanelSettings &settings) {
    harness::FilterSettings held;
    held.nearName = settings.nearName;
    held.farName = settings.farName;
    held.focusArea = settings.focusArea;
    held.blurAmount = settings.blurAmount;
    return points_.focusMap(held, *shown());
}

// Starts from the original request, so options the panel does not hold carry over. A list showing
// a click point becomes a depth, any other item its name, and an empty list neither.
std::vector<std::string> PreviewSession::renderCommand(const PanelSettings &s) const {
    RenderRequest line = request_;
    // The panel's values replace those of the settings file and of the focus options.
    line.settingsPath.clear();
    line.nearName.reset();
    line.farName.reset();
    line.nearDepth = points_.pointDepth(s.nearItem);
    line.farDepth = points_.pointDepth(s.farItem);
    if (!line.nearDepth && !s.nearName.empty())
        line.nearName = utf8Of(s.nearName);
    if (!line.farDepth && !s.farName.empty())
        line.farName = utf8Of(s.farName);
    // As the field holds it, in single precision.
    line.focusArea = std::strtod(singleText(s.focusArea).c_str(), nullptr);
    line.blurAmount = s.blurAmount;
    line.fields = fields_;
    const std::shared_ptr<const ShownFrame> frame = shown();
    // A frame of a sequence narrows the command to that one number; a job without a number keeps
    // what the request had.
    if (frame->job.frame)
        line.frames = std::to_string(*frame->job.frame);
    return renderCommandLine(line);
}

} // namespace cli::preview
