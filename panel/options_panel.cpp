/*
 * Runs one modal dialog from start to finish on a DepthBlurInstance. The activation checks the
 * host's services, finds the items again from their stored names, builds the panel and its four
 * controls, shows the settings, and reads them back only if the panel was confirmed. Descriptors
 * and values pass to the host through shared static records that are refilled before each use, so
 * the order of the calls matters and two activations must not overlap.
 */
#include "options_panel.h"

#include "copy_item_name.h"
#include "host/panel_services.h"
#include "host/scene_services.h"
#include "instance/depth_blur_instance.h"
#include "items/item_lookup.h"

#include <cstring>

namespace {

constexpr char PANEL_TITLE[] = "Velmoras' Lensmist filter";
constexpr char LIST_CONTROL[] = "LWListControl";
constexpr char FLOAT_CONTROL[] = "FloatControl";
constexpr char MINI_SLIDER_CONTROL[] = "MiniSliderControl";
constexpr char NEAR_LABEL[] = "Near focus object";
constexpr char FAR_LABEL[] = "Far focus object";
constexpr char FOCUS_AREA_LABEL[] = "Depth of focus area";
constexpr char BLUR_AMOUNT_LABEL[] = "Amount of blur";

constexpr int32_t OPEN_FLAGS = 3;
constexpr intptr_t SLIDER_WIDTH = 40;
constexpr intptr_t SLIDER_LOWEST = 0;
constexpr intptr_t SLIDER_HIGHEST = 10;

// The panel's scratch records, shared by every activation. The type words are
// set here, at load time, and never written again.
ControlDescriptor controlDescriptor = {0, 0, 0, 0, 0};
// Each record keeps one type word for good, so integers and floats have a record each and the show
// and read functions need only touch the value.
ControlValue intValueRecord = {VALUE_INT, 0, 0.0, {0, 0, 0, 0, 0, 0}};
ControlValue floatValueRecord = {VALUE_FLOAT, 0, 0.0, {0, 0, 0, 0, 0, 0}};

// The pointers come from addControl and are used only between the panel's creation and its
// destruction.
struct OptionControls {
    PanelControl *nearList;
    PanelControl *farList;
    PanelControl *focusAreaField;
    PanelControl *blurSlider;

    bool complete() const {
        return nearList != nullptr && farList != nullptr && focusAreaField != nullptr &&
               blurSlider != nullptr;
    }
};

// Sets all five words, so that nothing left by an earlier activation's slider reaches a list
// control.
void describeItemList(HostGlobalLookup lookup) {
    controlDescriptor.kind = DESC_ITEM_LIST;
    controlDescriptor.word1 = reinterpret_cast<intptr_t>(lookup);
    controlDescriptor.word2 = 0;
    controlDescriptor.word3 = 0;
    controlDescriptor.word4 = 0;
}

// Words 1 to 4 keep what the far list's descriptor held.
void describeFloatField() {
    controlDescriptor.kind = DESC_FLOAT;
}

void describeMiniSlider() {
    controlDescriptor.kind = DESC_MINI_SLIDER;
    controlDescriptor.word1 = SLIDER_WIDTH;
    controlDescriptor.word2 = SLIDER_LOWEST;
    controlDescriptor.word3 = SLIDER_HIGHEST;
}

// All four are made, even after one has failed.
OptionControls addControls(const PanelService &panels, PanelHandle panel, HostGlobalLookup lookup) {
    // Each describe call must come directly before its addControl, since all four controls are
    // described through the same record.
    OptionControls controls;
    describeItemList(lookup);
    controls.nearList = panels.addControl(panel, LIST_CONTROL, &controlDescriptor, NEAR_LABEL);
    describeItemList(lookup);
    controls.farList = panels.addControl(panel, LIST_CONTROL, &controlDescriptor, FAR_LABEL);
    describeFloatField();
    controls.focusAreaField =
        panels.addControl(panel, FLOAT_CONTROL, &controlDescriptor, FOCUS_AREA_LABEL);
    describeMiniSlider();
    controls.blurSlider =
        panels.addControl(panel, MINI_SLIDER_CONTROL, &controlDescriptor, BLUR_AMOUNT_LABEL);
    return controls;
}

// Also used for item ids, which showSettings casts to int32_t and readSettings casts back to
// ItemId.
void showInt(PanelControl *control, int32_t value) {
    intValueRecord.intValue = value;
    control->setValue(control, CONTROL_VALUE, &intValueRecord);
}

// The focus area moves as its eight bytes: a copy through the x87 registers
// would turn a signalling NaN into a quiet one.
void showFloat(PanelControl *control, const double &value) {
    std::memcpy(&floatValueRecord.floatValue, &value, sizeof value);
    control->setValue(control, CONTROL_VALUE, &floatValueRecord);
}

int32_t readInt(PanelControl *control) {
    control->getValue(control, CONTROL_VALUE, &intValueRecord);
    // The value is taken out at once because the next integer control overwrites the record.
    return intValueRecord.intValue;
}

void readFloat(PanelControl *control, double &value) {
    control->getValue(control, CONTROL_VALUE, &floatValueRecord);
    std::memcpy(&value, &floatValueRecord.floatValue, sizeof value);
}

void showSettings(const OptionControls &controls, const DepthBlurInstance &settings) {
    showInt(controls.nearList, static_cast<int32_t>(settings.nearItem));
    showInt(controls.farList, static_cast<int32_t>(settings.farItem));
    showFloat(controls.focusAreaField, settings.focusArea);
    showInt(controls.blurSlider, settings.blurAmount);
}

// Names are fetched again along with the ids, because the next activation finds the items by name
// and not by the stored id.
void readSettings(const OptionControls &controls, DepthBlurInstance &settings,
                  HostGlobalLookup lookup) {
    settings.nearItem = static_cast<ItemId>(readInt(controls.nearList));
    copyItemName(settings.nearName, lookup, settings.nearItem);
    settings.farItem = static_cast<ItemId>(readInt(controls.farList));
    copyItemName(settings.farName, lookup, settings.farItem);
    readFloat(controls.focusAreaField, settings.focusArea);
    settings.blurAmount = readInt(controls.blurSlider);
}

// Half the difference, truncated toward zero. The difference of two 32-bit
// values needs 33 bits; its half always fits in 32.
int32_t centredPosition(int32_t screenExtent, int32_t panelExtent) {
    // A 1024 wide screen and a 301 wide panel give 723 / 2 = 361; a panel larger than the screen
    // gives a negative position, as 600 and 801 give -100.
    return static_cast<int32_t>((static_cast<int64_t>(screenExtent) - panelExtent) / 2);
}

// The size is asked for after the controls have been added, and the position must be set before
// the panel opens. screenSize holds the width first, then the height.
void centrePanel(const PanelService &panels, PanelHandle panel, const int32_t *screenSize) {
    int32_t width = 0;
    int32_t height = 0;
    panels.getPanelValue(panel, PANEL_WIDTH, &width);
    panels.getPanelValue(panel, PANEL_HEIGHT, &height);
    int32_t x = centredPosition(screenSize[0], width);
    panels.setPanelValue(panel, PANEL_X, &x);
    int32_t y = centredPosition(screenSize[1], height);
    panels.setPanelValue(panel, PANEL_Y, &y);
}

// Serves both failures: with a null panel there is nothing to destroy, while a panel that lacks a
// control is destroyed before the message appears.
int32_t failToCreatePanel(const PanelService &panels, PanelHandle panel,
                          const MessageService &messages) {
    if (panel != nullptr)
        panels.destroyPanel(panel);
    messages.reportError("Error creating panel", "Unable to create panel");
    return ACTIVATE_BAD_GLOBAL;
}

} // namespace

// Each early return before the panel is created leaves nothing to release. `instance` must point
// to a DepthBlurInstance, as the cast below cannot check it.
int32_t activateFilterInterface(int32_t version, HostGlobalLookup lookup, void *instance) {
    if (version != 1)
        return ACTIVATE_BAD_VERSION;
    if (lookup == nullptr)
        return ACTIVATE_BAD_GLOBAL;
    // Only the presence of this service is tested; the screen size is read later through the panel
    // service's own display pointer.
    if (lookup(SERVICE_DISPLAY_INFO, 0) == nullptr)
        return ACTIVATE_BAD_GLOBAL;
    // Looked up before the panel service, so that the absence of that one can be reported to the
    // user.
    const auto *messages = static_cast<const MessageService *>(lookup(SERVICE_MESSAGES, 0));
    if (messages == nullptr)
        return ACTIVATE_BAD_GLOBAL;
    auto *panels = static_cast<PanelService *>(lookup(SERVICE_PANELS, 0));
    if (panels == nullptr) {
        messages->reportError("Unable to activate global LWPanelServices",
                              "please add plugin lwpanels.p");
        return ACTIVATE_BAD_GLOBAL;
    }
    const int32_t *screenSize = panels->display->screenSize();

    auto &settings = *static_cast<DepthBlurInstance *>(instance);
    // The ids are replaced before the panel exists, so they change even when the user cancels or
    // the panel cannot be made. The names, focus area and blur amount change only on confirmation.
    settings.nearItem = findObjectByName(settings.nearName, lookup);
    settings.farItem = findObjectByName(settings.farName, lookup);

    PanelHandle panel = panels->createPanel(PANEL_TITLE, panels);
    if (panel == nullptr)
        return failToCreatePanel(*panels, panel, *messages);
    const OptionControls controls = addControls(*panels, panel, lookup);
    if (!controls.complete())
        return failToCreatePanel(*panels, panel, *messages);

    showSettings(controls, settings);
    centrePanel(*panels, panel, screenSize);
    // A nonzero result means the user confirmed. The controls have to be read here, before
    // destroyPanel ends the panel they belong to.
    if (panels->openPanel(panel, OPEN_FLAGS) != 0)
        readSettings(controls, settings, lookup);
    panels->destroyPanel(panel);
    return ACTIVATE_OK;
}
