/*
 * Serves a module's panel calls from plain records in memory. The constructor fills a table of
 * static callbacks and offers it through the host; each callback finds its PanelHost again by
 * comparing the offered table with those in a shared registry. It then resolves the handle it was
 * given, reads or changes the record, and logs the call as a line and as a PanelCall. While
 * openPanel runs, the PanelUser changes the controls, and later getValue calls hand those values
 * back. Destroyed panels stay stored, so their handles can still be told from live ones.
 */
#include "panel_host.h"

#include "host_services.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace harness {

namespace {

// Held for every use of the registry: adding, removing and searching.
std::mutex registryMutex;
std::vector<PanelHost *> registry;

std::string textOf(const char *text) {
    return text != nullptr ? text : "(null)";
}

// The address of the lookup function can differ from run to run; the fixed word keeps log lines
// comparable between runs.
std::string wordText(intptr_t word) {
    if (word == reinterpret_cast<intptr_t>(HostServices::lookupFunction()))
        return "lookup";
    return std::to_string(static_cast<long long>(word));
}

// 17 significant digits are enough to get the same double back: 2.5 prints as 2.5, but 0.1 as
// 0.10000000000000001. The longest result, with sign and exponent, fits well within 40 bytes.
std::string floatText(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Shows only the field that the type names. A marker written into the other field is therefore
// absent from the log line, but can be read in the PanelCall.
std::string valueText(const ValueWords &value) {
    if (value.type == VALUE_INT)
        return "int " + std::to_string(value.intValue);
    if (value.type == VALUE_FLOAT)
        return "float " + floatText(value.floatValue);
    return "type " + std::to_string(value.type);
}

std::string panelText(const PanelCall &call) {
    return call.panel != 0 ? "P" + std::to_string(call.panel) : "(unknown panel)";
}

// Number 0 stands for no control, as numbering starts at 1; the third control of the first panel
// reads P1.C3.
std::string controlText(const PanelCall &call) {
    return call.control != 0 ? panelText(call) + ".C" + std::to_string(call.control)
                             : "(unknown control)";
}

ValueWords wordsOf(const ControlValue &value) {
    return {value.type, value.intValue, value.floatValue};
}

} // namespace

Control *Panel::findControl(const std::string &label) const {
    for (const std::unique_ptr<Control> &control : controls)
        if (control->label == label)
            return control.get();
    return nullptr;
}

// The hook runs first, so a scripted value replaces what the hook put into the same field.
// Integers and floats are separate fields: a label scripted in both maps gets both. Missed labels
// add up over all openings, each kept once.
int32_t ScriptedUser::closePanel(Panel &panel) {
    ++timesOpened_;
    if (whileOpen)
        whileOpen(panel);
    for (const auto &[label, value] : ints_) {
        if (Control *control = panel.findControl(label))
            control->intValue = value;
        else
            missedLabels_.insert(label);
    }
    for (const auto &[label, value] : floats_) {
        if (Control *control = panel.findControl(label))
            control->floatValue = value;
        else
            missedLabels_.insert(label);
    }
    return result_;
}

// The operations handed to the module. Each finds its PanelHost through
// the host current on the calling thread, then checks that the panel or
// control it is given was made there and is still alive.
struct PanelCallbacks {
    // Null when no host is current on this thread or when the table it offers belongs to no
    // registered PanelHost. The lock ends with the search, so the PanelHost must outlive the
    // callback that uses the returned pointer.
    static PanelHost *current() {
        HostServices *host = HostServices::current();
        if (host == nullptr)
            return nullptr;
        const void *offered = host->find(SERVICE_PANELS);
        std::lock_guard<std::mutex> lock(registryMutex);
        for (PanelHost *services : registry)
            if (services->record() == offered)
                return services;
        return nullptr;
    }

    static const int32_t *screenSize() {
        PanelHost *self = current();
        if (self == nullptr)
            return nullptr;
        PanelCall call;
        call.kind = PanelCallKind::ScreenSize;
        self->log(call, "screenSize");
        // Points at the live array, not at a copy: a later setScreenSize shows through a pointer
        // the module has kept.
        return self->screen_.data();
    }

    static PanelHandle createPanel(const char *title, PanelService *services) {
        PanelHost *self = current();
        if (self == nullptr)
            return nullptr;
        PanelCall call;
        call.kind = PanelCallKind::CreatePanel;
        call.text = textOf(title);
        call.ownRecord = services == self->record();
        Panel *made = nullptr;
        if (self->failCreatePanel_) {
            call.returnedNull = true;
        } else {
            auto panel = std::make_unique<Panel>();
            // Destroyed panels still count, so a number is never used twice. A failed creation
            // takes none: after P1 and one failure, the next panel is P2.
            panel->number = static_cast<int>(self->panels_.size()) + 1;
            panel->title = call.text;
            panel->width = self->panelWidth_;
            panel->height = self->panelHeight_;
            call.panel = panel->number;
            // The handle is the panel's heap address, taken before ownership moves into the list;
            // it stays the same when the vector grows.
            made = panel.get();
            self->panels_.push_back(std::move(panel));
        }
        self->log(call, "createPanel " + call.text + (made == nullptr ? " -> null" : ""));
        return made;
    }

    // Marks the panel and keeps its memory, so no later panel can get the same address and revive
    // an old handle. An unknown or already destroyed panel is logged as such, and the result is
    // still 1.
    static int32_t destroyPanel(PanelHandle handle) {
        PanelHost *self = current();
        if (self == nullptr)
            return 0;
        Panel *panel = self->livePanel(handle);
        PanelCall call;
        call.kind = PanelCallKind::DestroyPanel;
        call.knownTarget = panel != nullptr;
        if (panel != nullptr) {
            call.panel = panel->number;
            panel->destroyed = true;
        }
        self->log(call, "destroyPanel " + panelText(call));
        return 1;
    }

    static int32_t openPanel(PanelHandle handle, int32_t flags) {
        PanelHost *self = current();
        if (self == nullptr)
            return 0;
        Panel *panel = self->livePanel(handle);
        PanelCall call;
        call.kind = PanelCallKind::OpenPanel;
        call.code = flags;
        call.knownTarget = panel != nullptr;
        if (panel != nullptr) {
            call.panel = panel->number;
            panel->open = true;
            // The user acts inside this call, with the panel marked open. Service calls made
            // meanwhile are logged before the openPanel line, which is written only once the
            // result is known. With an unknown panel no user runs and the result is 0, the same as
            // a cancel.
            call.integer = self->user_->closePanel(*panel);
            panel->open = false;
        }
        self->log(call, "openPanel " + panelText(call) + " " + std::to_string(flags) + " -> " +
                            std::to_string(call.integer));
        return call.integer;
    }

    static int32_t getPanelValue(PanelHandle handle, int32_t code, int32_t *value) {
        PanelHost *self = current();
        if (self == nullptr)
            return 0;
        Panel *panel = self->livePanel(handle);
        PanelCall call;
        call.kind = PanelCallKind::GetPanelValue;
        call.code = code;
        call.knownTarget = panel != nullptr;
        std::string line;
        if (panel != nullptr) {
            call.panel = panel->number;
            int32_t *field = panelField(*panel, code);
            // With an unknown panel, an unknown code or no place for the result, nothing is
            // written and the log line has no "->" part; the return value is 1 all the same.
            if (field != nullptr && value != nullptr) {
                *value = *field;
                call.integer = *value;
                line = " -> " + std::to_string(call.integer);
            }
        }
        self->log(call, "getPanelValue " + panelText(call) + " " + std::to_string(code) + line);
        return 1;
    }

    static int32_t setPanelValue(PanelHandle handle, int32_t code, int32_t *value) {
        PanelHost *self = current();
        if (self == nullptr)
            return 0;
        Panel *panel = self->livePanel(handle);
        PanelCall call;
        call.kind = PanelCallKind::SetPanelValue;
        call.code = code;
        call.knownTarget = panel != nullptr;
        // Recorded even if the panel or code turns out to be unknown, so the PanelCall shows what
        // the module tried to set.
        if (value != nullptr)
            call.integer = *value;
        if (panel != nullptr) {
            call.panel = panel->number;
            if (int32_t *field = panelField(*panel, code); field != nullptr && value != nullptr)
                *field = *value;
        }
        self->log(call, "setPanelValue " + panelText(call) + " " + std::to_string(code) + " " +
                            (value != nullptr ? std::to_string(*value) : "(null)"));
        return 1;
    }

    static PanelControl *addControl(PanelHandle handle, const char *typeName,
                                    ControlDescriptor *descriptor, const char *label) {
        PanelHost *self = current();
        if (self == nullptr)
            return nullptr;
        Panel *panel = self->livePanel(handle);
        PanelCall call;
        call.kind = PanelCallKind::AddControl;
        call.knownTarget = panel != nullptr;
        call.text = textOf(typeName);
        call.label = textOf(label);
        // The words are copied now, so the record does not depend on how long the module keeps its
        // descriptor.
        if (descriptor != nullptr)
            call.descriptor = {
                descriptor->kind,
                {{descriptor->word1, descriptor->word2, descriptor->word3, descriptor->word4}}};
        PanelControl *made = nullptr;
        if (panel != nullptr) {
            call.panel = panel->number;
            // Counted before the failure check, so a refused call uses up its number: with
            // failAddControl(2), the first three calls give C1, null and C3.
            call.control = ++panel->addControlCalls;
            if (self->failedAddControls_.count(call.control) == 0) {
                auto control = std::make_unique<Control>();
                // The module calls back through these two pointers in the record, and the record's
                // address is what identifies the control.
                control->record.getValue = getValue;
                control->record.setValue = setValue;
                control->number = call.control;
                control->typeName = call.text;
                control->label = call.label;
                control->descriptor = call.descriptor;
                // The record lies inside the heap-allocated Control, so its address holds while
                // the list of controls grows.
                made = &control->record;
                panel->controls.push_back(std::move(control));
            }
        }
        call.returnedNull = made == nullptr;
        std::string line =
            "addControl " + panelText(call) + " " + call.text + " / " + call.label + " /";
        if (descriptor != nullptr) {
            line += " " + std::to_string(call.descriptor.kind);
            for (intptr_t word : call.descriptor.words)
                line += " " + wordText(word);
        } else {
            line += " (null)";
        }
        self->log(call, line + (made == nullptr ? " -> null" : ""));
        return made;
    }

    // The record of a getValue or setValue call on `record`, and its control
    // when it is one this host made and has not released.
    static PanelCall controlCall(PanelHost &self, PanelCallKind kind, PanelControl *record,
                                 int32_t code, Control **control) {
        // Set by liveControl only when it finds the control, hence read only in that branch below.
        Panel *panel = nullptr;
        *control = self.liveControl(record, &panel);
        PanelCall call;
        call.kind = kind;
        call.code = code;
        call.knownTarget = *control != nullptr;
        if (*control != nullptr) {
            call.panel = panel->number;
            call.control = (*control)->number;
        }
        return call;
    }

    static int32_t getValue(PanelControl *record, int32_t code, ControlValue *value) {
        PanelHost *self = current();
        if (self == nullptr)
            return 0;
        Control *control = nullptr;
        PanelCall call = controlCall(*self, PanelCallKind::GetValue, record, code, &control);
        std::string line;
        if (value != nullptr) {
            if (control != nullptr && code == CONTROL_VALUE) {
                // The caller chooses the field by setting the type beforehand. For another type or
                // code the record comes back as it was handed over.
                if (value->type == VALUE_INT)
                    value->intValue = control->intValue;
                else if (value->type == VALUE_FLOAT)
                    value->floatValue = control->floatValue;
                // Lets a test notice a module that reads the wrong field: with the default marker,
                // a VALUE_INT record comes back with 1515870810.0 in floatValue.
                if (self->markOtherValueField_) {
                    if (value->type == VALUE_INT)
                        value->floatValue = self->valueMarker_;
                    else if (value->type == VALUE_FLOAT)
                        value->intValue = self->valueMarker_;
                }
            }
            // Copied after the writes above, so the PanelCall holds what the module gets back,
            // marker included.
            call.value = wordsOf(*value);
            line = " -> " + valueText(call.value);
        }
        self->log(call, "getValue " + controlText(call) + " " + std::to_string(code) + line);
        return 1;
    }

    static int32_t setValue(PanelControl *record, int32_t code, ControlValue *value) {
        PanelHost *self = current();
        if (self == nullptr)
            return 0;
        Control *control = nullptr;
        PanelCall call = controlCall(*self, PanelCallKind::SetValue, record, code, &control);
        std::string line;
        if (value != nullptr) {
            // Copied before the target is checked, so a call on an unknown control or with another
            // code still shows its values.
            call.value = wordsOf(*value);
            line = " " + valueText(call.value);
            if (control != nullptr && code == CONTROL_VALUE) {
                // Only the field named by the type is stored; the control's other field keeps its
                // earlier value.
                if (value->type == VALUE_INT)
                    control->intValue = value->intValue;
                else if (value->type == VALUE_FLOAT)
                    control->floatValue = value->floatValue;
            }
        }
        self->log(call, "setValue " + controlText(call) + " " + std::to_string(code) + line);
        return 1;
    }

    // Maps a panel code to the field it stands for, so that reading and writing share one table.
    // Null means the code is not kept here, and both callers then leave the panel alone.
    static int32_t *panelField(Panel &panel, int32_t code) {
        switch (code) {
        case PANEL_X:
            return &panel.x;
        case PANEL_Y:
            return &panel.y;
        case PANEL_WIDTH:
            return &panel.width;
        case PANEL_HEIGHT:
            return &panel.height;
        default:
            return nullptr;
        }
    }
};

PanelHost::PanelHost(HostServices &host, PanelUser &user) : host_(host), user_(&user) {
    service_.createPanel = PanelCallbacks::createPanel;
    service_.destroyPanel = PanelCallbacks::destroyPanel;
    service_.openPanel = PanelCallbacks::openPanel;
    service_.getPanelValue = PanelCallbacks::getPanelValue;
    service_.setPanelValue = PanelCallbacks::setPanelValue;
    service_.addControl = PanelCallbacks::addControl;
    service_.display = &display_;
    display_.screenSize = PanelCallbacks::screenSize;
    {
        // Registration comes before install(): once the table is offered, current() must be able
        // to find it here. The block releases the lock before the host is called.
        std::lock_guard<std::mutex> lock(registryMutex);
        registry.push_back(this);
    }
    install();
}

PanelHost::~PanelHost() {
    // The offer is taken back before the registry entry goes, the reverse of the constructor's
    // order.
    withdraw();
    std::lock_guard<std::mutex> lock(registryMutex);
    registry.erase(std::remove(registry.begin(), registry.end(), this), registry.end());
}

void PanelHost::install() {
    host_.provide(SERVICE_PANELS, &service_);
}

void PanelHost::withdraw() {
    // Another PanelHost may have offered its own table on the same host since; that offer is left
    // in place.
    if (host_.find(SERVICE_PANELS) == &service_)
        host_.withdraw(SERVICE_PANELS);
}

void PanelHost::setScreenSize(int32_t width, int32_t height) {
    screen_ = {{width, height}};
}

void PanelHost::setPanelSize(int32_t width, int32_t height) {
    panelWidth_ = width;
    panelHeight_ = height;
}

void PanelHost::markOtherValueField(bool on, int32_t marker) {
    markOtherValueField_ = on;
    valueMarker_ = marker;
}

std::vector<PanelCall> PanelHost::callsOf(PanelCallKind kind) const {
    std::vector<PanelCall> found;
    for (const PanelCall &call : calls_)
        if (call.kind == kind)
            found.push_back(call);
    return found;
}

size_t PanelHost::count(PanelCallKind kind) const {
    // Counts every logged call of the kind, including those that failed or named an unknown
    // target.
    return static_cast<size_t>(std::count_if(
        calls_.begin(), calls_.end(), [kind](const PanelCall &c) { return c.kind == kind; }));
}

// The handle is only compared, never dereferenced, so a stale or foreign pointer simply gives
// null.
Panel *PanelHost::livePanel(const void *handle) const {
    for (const std::unique_ptr<Panel> &panel : panels_)
        if (panel.get() == handle)
            return panel->destroyed ? nullptr : panel.get();
    return nullptr;
}

// Skips the controls of destroyed panels, so a record used after destroyPanel counts as unknown.
// The owner is written only on a match; callers set it to null beforehand.
Control *PanelHost::liveControl(const PanelControl *record, Panel **owner) const {
    for (const std::unique_ptr<Panel> &panel : panels_) {
        if (panel->destroyed)
            continue;
        for (const std::unique_ptr<Control> &control : panel->controls)
            if (&control->record == record) {
                *owner = panel.get();
                return control.get();
            }
    }
    return nullptr;
}

// Both records are made together, so the lines in the host's log and the entries in calls_ follow
// the same order.
void PanelHost::log(PanelCall call, const std::string &line) {
    host_.log().record(line);
    calls_.push_back(std::move(call));
}

} // namespace harness
