#ifndef LENSMIST_HARNESS_PANEL_HOST_H
#define LENSMIST_HARNESS_PANEL_HOST_H

#include "host/panel_services.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace harness {

class HostServices;

// A ControlDescriptor as the panel services read it during addControl.
struct DescriptorWords {
    int32_t kind = 0;
    std::array<intptr_t, 4> words{}; // words 1 to 4
};

// A ControlValue's type word and both value fields, as handed over or back.
struct ValueWords {
    int32_t type = 0;
    int32_t intValue = 0;
    double floatValue = 0.0;
};

// One control, made by addControl. What it holds is shown by setValue, may be
// changed by the user while the panel is open, and is handed back by getValue.
struct Control {
    PanelControl record{}; // what the module holds
    int number = 0;        // its addControl call within the panel, from 1
    std::string typeName;
    std::string label;
    DescriptorWords descriptor;
    int32_t intValue = 0;
    double floatValue = 0.0;
};

// One panel, made by createPanel, with the controls that were made on it.
struct Panel {
    int number = 0; // from 1, in the order of createPanel
    std::string title;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool open = false;
    bool destroyed = false;
    int addControlCalls = 0;
    std::vector<std::unique_ptr<Control>> controls;

    // The first control with this label, or null.
    Control *findControl(const std::string &label) const;
};

enum class PanelCallKind {
    ScreenSize,
    CreatePanel,
    DestroyPanel,
    OpenPanel,
    GetPanelValue,
    SetPanelValue,
    AddControl,
    GetValue,
    SetValue
};

// What the panel services saw in one call and what they handed back.
struct PanelCall {
    PanelCallKind kind = PanelCallKind::ScreenSize;
    int panel = 0;              // number of the panel named or made; 0 for none
    int control = 0;            // number of the control within its panel; 0 for none
    std::string text;           // createPanel: the title; addControl: the control type name
    std::string label;          // addControl
    int32_t code = 0;           // panel code, value code, or openPanel's flags
    int32_t integer = 0;        // get/setPanelValue: the integer; openPanel: its result
    DescriptorWords descriptor; // addControl
    ValueWords value;           // setValue: the record handed over; getValue: as handed back
    bool ownRecord = false;     // createPanel: its second argument was this service record
    bool returnedNull = false;  // createPanel, addControl
    bool knownTarget = true;    // the panel or control named was live and made here
};

// The person in front of an open panel.
class PanelUser {
public:
    virtual ~PanelUser() = default;
    // Runs while openPanel does: changes what the controls hold, as the user
    // would, and closes the panel. Nonzero confirms, 0 cancels.
    virtual int32_t closePanel(Panel &panel) = 0;
};

// A user who follows a script: sets the named controls to chosen values,
// leaves the others as shown, and confirms (by default) or cancels.
class ScriptedUser : public PanelUser {
public:
    void confirm(int32_t result = 1) { result_ = result; }
    void cancel() { result_ = 0; }

    void pickItem(const std::string &label, ItemId item) {
        setInt(label, static_cast<int32_t>(item));
    }
    void pickNothing(const std::string &label) { setInt(label, 0); }
    void setInt(const std::string &label, int32_t value) { ints_[label] = value; }
    void setFloat(const std::string &label, double value) { floats_[label] = value; }

    // Called while the panel is open, before the script's values are set.
    std::function<void(Panel &)> whileOpen;

    int timesOpened() const { return timesOpened_; }
    // Scripted labels that an open panel did not have.
    const std::set<std::string> &missedLabels() const { return missedLabels_; }

    int32_t closePanel(Panel &panel) override;

private:
    int32_t result_ = 1;
    std::map<std::string, int32_t> ints_;
    std::map<std::string, double> floats_;
    int timesOpened_ = 0;
    std::set<std::string> missedLabels_;
};

// The host's "LWPanelServices": panels and controls kept as plain records
// that a PanelUser acts on, every call logged as a readable line in the host's
// CallLog and kept as a PanelCall. Creating a panel or any chosen control can
// be made to fail.
//
// Lines read like "addControl P1 LWListControl / Near focus object / 16 lookup
// 0 0 0" or "getValue P1.C3 4 -> float 2.5": panels and controls by number,
// "->" before what was handed back, and a descriptor word that is the host's
// own lookup function shown as "lookup".
//
// It offers itself under "LWPanelServices" in `host` from construction until
// withdraw() or destruction, and must be destroyed before `host`. The
// callbacks carry no context of their own: they answer from the panel
// services offered by the host current on the calling thread.
class PanelHost {
public:
    PanelHost(HostServices &host, PanelUser &user);
    ~PanelHost();
    PanelHost(const PanelHost &) = delete;
    PanelHost &operator=(const PanelHost &) = delete;

    void install();
    void withdraw();
    void setUser(PanelUser &user) { user_ = &user; }

    void setScreenSize(int32_t width, int32_t height);
    // The size of every panel made from now on.
    void setPanelSize(int32_t width, int32_t height);
    void failCreatePanel(bool fail) { failCreatePanel_ = fail; }
    // The addControl call with this number (from 1) on each panel returns null.
    void failAddControl(int callNumber) { failedAddControls_.insert(callNumber); }
    // getValue also writes `marker` into the value field its type does not
    // name (intValue of a VALUE_FLOAT record, floatValue of a VALUE_INT one).
    void markOtherValueField(bool on, int32_t marker = 0x5A5A5A5A);

    PanelService *record() { return &service_; }
    const std::vector<PanelCall> &calls() const { return calls_; }
    std::vector<PanelCall> callsOf(PanelCallKind kind) const;
    size_t count(PanelCallKind kind) const;
    const std::vector<std::unique_ptr<Panel>> &panels() const { return panels_; }

private:
    friend struct PanelCallbacks;

    Panel *livePanel(const void *handle) const;
    Control *liveControl(const PanelControl *record, Panel **owner) const;
    void log(PanelCall call, const std::string &line);

    HostServices &host_;
    PanelUser *user_;
    PanelService service_{};
    PanelDisplay display_{};
    std::array<int32_t, 2> screen_{{1024, 768}};
    int32_t panelWidth_ = 300;
    int32_t panelHeight_ = 200;
    bool failCreatePanel_ = false;
    std::set<int> failedAddControls_;
    bool markOtherValueField_ = false;
    int32_t valueMarker_ = 0;
    std::vector<std::unique_ptr<Panel>> panels_;
    std::vector<PanelCall> calls_;
};

} // namespace harness

#endif
