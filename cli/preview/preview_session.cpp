#include "cli/preview/preview_session.h"

#include "cli/engine/direct_engine.h"
#include "cli/engine/focus_map.h"
#include "cli/scene/focus_points.h"
#include "cli/output/atomic_file.h"
#include "cli/output/output_target.h"
#include "cli/base/tool_error.h"
#include "depth/focus_objects.h"
#include "harness/host_error.h"
#include "harness/module_file.h"
#include "harness/progress_monitor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace cli::preview {

namespace {

constexpr char PANEL_CLOSED[] = "the options panel is closed while a render or a save runs";
constexpr std::chrono::milliseconds PANEL_REOPEN_WAIT{1000};

// The path up to its file name ("" for a bare name, "out/" for "out/a.png").
std::string leadingFolders(const std::string &path) {
    return path.substr(0, path.size() - output::fileNameOf(path).size());
}

std::string stemOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

void copyNameField(char (&field)[NAME_FIELD_SIZE], const std::string &name) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
}

bool sameRule(const FocusRule &a, const FocusRule &b) {
    return std::memcmp(&a.nearDepth, &b.nearDepth, sizeof a.nearDepth) == 0 &&
           std::memcmp(&a.farDepth, &b.farDepth, sizeof a.farDepth) == 0 &&
           std::memcmp(&a.focusArea, &b.focusArea, sizeof a.focusArea) == 0 &&
           a.blurAmount == b.blurAmount;
}

std::string numberText(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The shortest text that reads back as the same single-precision value.
std::string floatText(double value) {
    char text[40];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (static_cast<float>(std::strtod(text, nullptr)) == static_cast<float>(value))
            break;
    }
    return text;
}

const ControlView *nthOfKind(const PanelView &view, int32_t kind, int nth) {
    for (const ControlView &control : view.controls)
        if (control.kind == kind && nth-- == 0)
            return &control;
    return nullptr;
}

} // namespace

const char *jobStateName(JobState state) {
    switch (state) {
    case JobState::Idle:
        return "idle";
    case JobState::Running:
        return "running";
    case JobState::Done:
        return "done";
    case JobState::Cancelled:
        return "cancelled";
    case JobState::Failed:
        return "failed";
    }
    return "idle";
}

struct PreviewSession::ModuleSide {
    std::unique_ptr<harness::ModuleFile> file;
    bool started = false;
    harness::HostServices services;
    harness::Scene scene;
    std::unique_ptr<harness::FilterHost> host;
    std::unique_ptr<harness::PanelHost> panels;
    std::optional<harness::FilterInstance> instance;

    ~ModuleSide() {
        instance.reset();
        panels.reset();
        if (started)
            file->shutdown();
    }
};

PreviewSession::PreviewSession(const PreviewOptions &options, const SceneDescription &scene,
                               FrameInputs inputs)
    : options_(options), description_(scene), inputs_(std::move(inputs)),
      depthPicture_(cli::image::depthPreview(inputs_.depth)),
      module_(std::make_unique<ModuleSide>()) {
    // The two focus points come first, near before far, as `lensmist render`
    // places them for --near-depth and --far-depth.
    addDepthObject(description_, FAR_DEPTH_OBJECT, 0.0);
    addDepthObject(description_, NEAR_DEPTH_OBJECT, 0.0);
    description_.fields = options.fields;

    buildScene(description_, previewScene_);
    previewScene_.attachTo(previewServices_);
    for (const harness::SceneItem &object : previewScene_.objects())
        items_.push_back({object.id, object.name,
                          object.name == NEAR_DEPTH_OBJECT || object.name == FAR_DEPTH_OBJECT});
    nearPoint_ = items_.at(0).id;
    farPoint_ = items_.at(1).id;

    ModuleSide &m = *module_;
    try {
        m.file = std::make_unique<harness::ModuleFile>(options.modulePath);
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }
    m.file->startup();
    m.started = true;
    buildScene(description_, m.scene);
    m.scene.attachTo(m.services);
    m.host = std::make_unique<harness::FilterHost>(*m.file, m.services);
    try {
        m.host->requireHandler();
        m.file->findServer(SERVER_CLASS_FILTER_INTERFACE, harness::FILTER_SERVER_NAME);
        m.instance.emplace(m.host->createInstance());
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }
    if (!options.settingsPath.empty()) {
        try {
            harness::loadSettingsFile(*m.host, m.instance->get(), options.settingsPath);
        } catch (const harness::HostError &error) {
            throw ToolError(EXIT_INPUT, error.what());
        }
    }
    m.panels = std::make_unique<harness::PanelHost>(m.services, user_);
}

PreviewSession::~PreviewSession() = default;

void PreviewSession::run() {
    for (;;) {
        Action action = Action::None;
        {
            std::unique_lock<std::mutex> lock(jobMutex_);
            if (panelFailure_ != 0)
                jobChanged_.wait(lock, [&] { return stopping_ || pending_ != Action::None; });
            if (stopping_)
                return;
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
            result = ACTIVATE_BAD_GLOBAL;
        }
        if (result != ACTIVATE_OK) {
            std::lock_guard<std::mutex> lock(jobMutex_);
            panelFailure_ = result;
            jobChanged_.notify_all();
        }
    }
}

void PreviewSession::stop() {
    {
        std::lock_guard<std::mutex> lock(jobMutex_);
        stopping_ = true;
        cancelRender_ = true;
        jobChanged_.notify_all();
    }
    user_.shutDown();
}

const ListItem *PreviewSession::item(ItemId id) const {
    for (const ListItem &listed : items_)
        if (listed.id == id)
            return &listed;
    return nullptr;
}

PanelSettings PreviewSession::settingsOf(const PanelView &view) const {
    PanelSettings s;
    const ControlView *nearList = nthOfKind(view, DESC_ITEM_LIST, 0);
    const ControlView *farList = nthOfKind(view, DESC_ITEM_LIST, 1);
    const ControlView *area = nthOfKind(view, DESC_FLOAT, 0);
    const ControlView *blur = nthOfKind(view, DESC_MINI_SLIDER, 0);
    if (nearList != nullptr)
        s.nearItem = static_cast<ItemId>(nearList->intValue);
    if (farList != nullptr)
        s.farItem = static_cast<ItemId>(farList->intValue);
    if (area != nullptr)
        s.focusArea = area->floatValue;
    if (blur != nullptr)
        s.blurAmount = blur->intValue;
    if (const ListItem *found = item(s.nearItem))
        s.nearName = found->name;
    if (const ListItem *found = item(s.farItem))
        s.farName = found->name;

    // The module finds its focus objects again by name: the depths follow it.
    DepthBlurInstance record{};
    copyNameField(record.nearName, s.nearName);
    copyNameField(record.farName, s.farName);
    FrameBufferAccess frame{};
    frame.width = inputs_.color.width;
    frame.height = inputs_.color.height;
    frame.startTime = options_.startTime;
    frame.endTime = options_.endTime;
    harness::ScopedCurrentHost current(previewServices_);
    const FocusDepths depths =
        computeFocusDepths(record, frame, harness::HostServices::lookupFunction());
    previewServices_.log().clear();
    s.nearDepth = depths.nearDepth;
    s.farDepth = depths.farDepth;
    return s;
}

PanelSettings PreviewSession::current() const {
    const PanelView view = user_.view();
    std::lock_guard<std::mutex> lock(previewMutex_);
    return settingsOf(view);
}

PanelView PreviewSession::openView() const {
    PanelView view = user_.view();
    if (!view.open && panelFailure_ == 0 && user_.waitOpen(view.openings, PANEL_REOPEN_WAIT))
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
    if (!std::isfinite(value))
        return control->label + ": not a finite number";
    bool done = false;
    if (control->kind == DESC_FLOAT) {
        if (std::fabs(value) > FLT_MAX)
            return control->label + ": out of range";
        // The field keeps single precision, as the saved settings do.
        done = user_.setFloat(number, static_cast<float>(value));
    } else {
        if (value != std::floor(value))
            return control->label + ": a whole number is needed";
        if (control->kind == DESC_ITEM_LIST) {
            if (value != 0 &&
                (value < 0 || value > UINT32_MAX || item(static_cast<ItemId>(value)) == nullptr))
                return control->label + ": no such object";
        } else if (control->kind == DESC_MINI_SLIDER) {
            const double lowest = static_cast<double>(control->words[1]);
            const double highest = static_cast<double>(control->words[2]);
            if (value < lowest || value > highest)
                return control->label + ": from " + numberText(lowest) + " to " +
                       numberText(highest);
        } else if (value < INT32_MIN || value > INT32_MAX) {
            return control->label + ": out of range";
        }
        const int64_t whole = static_cast<int64_t>(value);
        done = user_.setInt(number, static_cast<int32_t>(static_cast<uint32_t>(whole)));
    }
    return done ? "" : "the options panel closed meanwhile";
}

std::vector<harness::PositionKey> PreviewSession::pointKeys(double depth) const {
    SceneDescription scene;
    scene.cameras = description_.cameras;
    addDepthObject(scene, "point", depth);
    return scene.objects.front().keys;
}

double PreviewSession::nearPointDepth() const {
    std::lock_guard<std::mutex> lock(previewMutex_);
    return nearPointDepth_;
}

double PreviewSession::farPointDepth() const {
    std::lock_guard<std::mutex> lock(previewMutex_);
    return farPointDepth_;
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

    std::lock_guard<std::mutex> lock(previewMutex_);
    const PanelSettings now = settingsOf(view);
    bool moveNear = true, moveFar = true;
    if (widen) {
        moveNear = d < now.nearDepth;
        moveFar = !moveNear && d > now.farDepth;
    }
    // A point that also serves the other list keeps that list where it was.
    if (moveNear && !moveFar && now.farItem == nearPoint_) {
        farPointDepth_ = nearPointDepth_;
        previewScene_.setObjectKeys(farPoint_, pointKeys(farPointDepth_));
        user_.setInt(farList->number, static_cast<int32_t>(farPoint_));
    }
    if (moveFar && !moveNear && now.nearItem == farPoint_) {
        nearPointDepth_ = farPointDepth_;
        previewScene_.setObjectKeys(nearPoint_, pointKeys(nearPointDepth_));
        user_.setInt(nearList->number, static_cast<int32_t>(nearPoint_));
    }
    if (moveNear) {
        nearPointDepth_ = d;
        previewScene_.setObjectKeys(nearPoint_, pointKeys(d));
        user_.setInt(nearList->number, static_cast<int32_t>(nearPoint_));
    }
    if (moveFar) {
        farPointDepth_ = d;
        previewScene_.setObjectKeys(farPoint_, pointKeys(d));
        user_.setInt(farList->number, static_cast<int32_t>(farPoint_));
    }
    return "";
}

std::string PreviewSession::focusOn(ItemId id) {
    if (id != 0 && item(id) == nullptr)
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
    const FocusRule rule{settings.nearDepth, settings.farDepth, settings.focusArea,
                         settings.blurAmount};
    {
        std::lock_guard<std::mutex> lock(previewMutex_);
        if (cachedRule_ && sameRule(*cachedRule_, rule))
            return cachedFrame_;
    }
    auto frame = std::make_shared<const cli::image::RgbaImage>(
        renderDirect(inputs_.color, inputs_.depth, rule, options_.fields, 0));
    std::lock_guard<std::mutex> lock(previewMutex_);
    cachedRule_ = rule;
    cachedFrame_ = frame;
    return frame;
}

cli::image::RgbaImage PreviewSession::focusMapFrame(const PanelSettings &settings) {
    harness::FilterSettings held;
    held.nearName = settings.nearName;
    held.farName = settings.farName;
    held.focusArea = settings.focusArea;
    held.blurAmount = settings.blurAmount;
    std::lock_guard<std::mutex> lock(previewMutex_);
    cli::image::RgbaImage map =
        focusMap(held, inputs_.depth, options_.startTime, options_.endTime, previewServices_);
    previewServices_.log().clear();
    return map;
}

bool PreviewSession::requestAction(Action action) {
    {
        std::lock_guard<std::mutex> lock(jobMutex_);
        if (stopping_ || pending_ != Action::None || render_.state == JobState::Running)
            return false;
        pending_ = action;
        if (action == Action::Render) {
            render_.state = JobState::Running;
            render_.steps = 0;
            render_.total = 0;
            render_.message = "starting";
            render_.path = options_.outputPath;
            cancelRender_ = false;
        }
        jobChanged_.notify_all();
    }
    user_.closeSoon(true);
    return true;
}

bool PreviewSession::startRender() {
    return !options_.outputPath.empty() && requestAction(Action::Render);
}

void PreviewSession::cancelRender() {
    cancelRender_ = true;
}

JobStatus PreviewSession::renderStatus() const {
    std::lock_guard<std::mutex> lock(jobMutex_);
    return render_;
}

JobStatus PreviewSession::waitRenderChange(const JobStatus &seen, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(jobMutex_);
    jobChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return stopping_ || render_.serial != seen.serial || render_.state != seen.state ||
               render_.steps != seen.steps;
    });
    return render_;
}

std::string PreviewSession::settingsPath(bool binary) const {
    if (!options_.settingsOutPath.empty())
        return options_.settingsOutPath;
    if (options_.outputPath.empty())
        return "";
    return leadingFolders(options_.outputPath) + stemOf(options_.outputPath) +
           (binary ? "-settings.bin" : "-settings.txt");
}

JobStatus PreviewSession::save(bool binary) {
    if (settingsPath(binary).empty()) {
        JobStatus refused;
        refused.state = JobState::Failed;
        refused.message = "no file to save the settings to";
        return refused;
    }
    uint64_t before = 0;
    {
        std::lock_guard<std::mutex> lock(jobMutex_);
        before = save_.serial;
    }
    if (!requestAction(binary ? Action::SaveBinary : Action::SaveText)) {
        JobStatus busy;
        busy.state = JobState::Failed;
        busy.message = "a render is running";
        return busy;
    }
    std::unique_lock<std::mutex> lock(jobMutex_);
    jobChanged_.wait_for(lock, std::chrono::seconds(30),
                         [&] { return stopping_ || save_.serial != before; });
    if (save_.serial == before) {
        JobStatus late;
        late.state = JobState::Failed;
        late.message = stopping_ ? "the preview is stopping" : "the save did not finish in time";
        return late;
    }
    return save_;
}

void PreviewSession::runAction(Action action) {
    if (action == Action::Render)
        render();
    else
        saveSettings(action == Action::SaveBinary);
}

void PreviewSession::placePoints(harness::Scene &scene) const {
    std::lock_guard<std::mutex> lock(previewMutex_);
    scene.setObjectKeys(nearPoint_, pointKeys(nearPointDepth_));
    scene.setObjectKeys(farPoint_, pointKeys(farPointDepth_));
}

void PreviewSession::render() {
    ModuleSide &m = *module_;
    JobStatus result;
    result.path = options_.outputPath;
    try {
        placePoints(m.scene);
        harness::FrameBuffers frame(inputs_.color.width, inputs_.color.height);
        fillFrameBuffers(inputs_, frame);
        harness::ProgressRecorder recorder;
        recorder.onStep = [&](int64_t steps, int32_t total) {
            std::lock_guard<std::mutex> lock(jobMutex_);
            render_.steps = steps;
            render_.total = total;
            render_.message = "rendering";
            jobChanged_.notify_all();
            return cancelRender_.load();
        };
        m.host->processFrame(m.instance->get(), frame, options_.startTime, options_.endTime,
                             recorder.monitor());
        if (recorder.stopRequested) {
            result.state = JobState::Cancelled;
            result.message = "cancelled after row " +
                             std::to_string((recorder.steps - 1) * ROWS_PER_STEP) +
                             "; nothing was written";
        } else {
            cli::image::RgbaImage image;
            image.width = frame.width();
            image.height = frame.height();
            image.pixels = frame.outputRGBA();
            // Examined again: the file may have changed since the preview started.
            PreparedOutput output(examineOutput(options_.outputPath, "-o", false), image);
            output.commit();
            result.state = JobState::Done;
            result.message = "wrote " + options_.outputPath;
        }
        result.steps = recorder.steps;
        result.total = recorder.announcedTotal;
    } catch (const std::exception &error) {
        result.state = JobState::Failed;
        result.message = error.what();
    }
    publish(render_, std::move(result));
}

void PreviewSession::saveSettings(bool binary) {
    JobStatus result;
    result.path = settingsPath(binary);
    try {
        const std::string bytes = harness::settingsFileBytes(
            *module_->host, module_->instance->get(), binary ? IO_BINARY : IO_TEXT);
        cli::output::writeFileAtomic(result.path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        result.state = JobState::Done;
        result.message = std::string("saved the settings (") + (binary ? "binary" : "text") +
                         ") to " + result.path + clickedPointNote();
    } catch (const std::exception &error) {
        result.state = JobState::Failed;
        result.message = error.what();
    }
    publish(save_, std::move(result));
}

void PreviewSession::publish(JobStatus &slot, JobStatus result) {
    std::lock_guard<std::mutex> lock(jobMutex_);
    result.serial = slot.serial + 1;
    slot = std::move(result);
    jobChanged_.notify_all();
}

std::string PreviewSession::clickedPointNote() const {
    const harness::FilterSettings held =
        harness::readInstanceSettings(*module_->host, module_->instance->get());
    const auto names = [&](const char *point) {
        return held.nearName == point || held.farName == point;
    };
    std::string options;
    std::lock_guard<std::mutex> lock(previewMutex_);
    if (names(NEAR_DEPTH_OBJECT))
        options += "--near-depth " + numberText(nearPointDepth_);
    if (names(FAR_DEPTH_OBJECT))
        options +=
            (options.empty() ? "" : " ") + std::string("--far-depth ") + numberText(farPointDepth_);
    if (options.empty())
        return "";
    return "; it names clicked points, whose depths the block does not hold: render it with " +
           options;
}

std::vector<std::string> PreviewSession::renderCommand(const PanelSettings &s) const {
    std::vector<std::string> args{"lensmist", "render", options_.colorPath};
    if (options_.depthPath != options_.colorPath)
        args.push_back(options_.depthPath);
    if (!options_.scenePath.empty())
        args.insert(args.end(), {"--scene", options_.scenePath});
    if (!options_.depthChannel.empty())
        args.insert(args.end(), {"--depth-channel", options_.depthChannel});
    std::lock_guard<std::mutex> lock(previewMutex_);
    if (s.nearItem == nearPoint_)
        args.insert(args.end(), {"--near-depth", numberText(nearPointDepth_)});
    else if (s.nearItem == farPoint_)
        args.insert(args.end(), {"--near-depth", numberText(farPointDepth_)});
    else if (!s.nearName.empty())
        args.insert(args.end(), {"--near", s.nearName});
    if (s.farItem == farPoint_)
        args.insert(args.end(), {"--far-depth", numberText(farPointDepth_)});
    else if (s.farItem == nearPoint_)
        args.insert(args.end(), {"--far-depth", numberText(nearPointDepth_)});
    else if (!s.farName.empty())
        args.insert(args.end(), {"--far", s.farName});
    args.insert(args.end(),
                {"--focus-area", floatText(s.focusArea), "--blur", std::to_string(s.blurAmount)});
    args.push_back(options_.fields ? "--fields" : "--no-fields");
    if (options_.startTime != 0.0 || options_.endTime != 0.0)
        args.insert(args.end(), {"--start", numberText(options_.startTime), "--end",
                                 numberText(options_.endTime)});
    if (!options_.outputPath.empty())
        args.insert(args.end(), {"-o", options_.outputPath});
    return args;
}

} // namespace cli::preview
