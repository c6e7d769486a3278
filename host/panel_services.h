/* The host's panel services ("LWPanelServices", from the host plug-in
 * lwpanels.p): panels, controls, their values and the display. */
#ifndef LENSMIST_HOST_PANEL_SERVICES_H
#define LENSMIST_HOST_PANEL_SERVICES_H

#include "host_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the C records through which a module builds and shows an options panel. The service
   creates a panel, and addControl turns a control type, a descriptor and a label into a control on
   it. Control values then travel in both directions through ControlValue records, while the
   panel's own values are plain integers. openPanel reports whether the user confirmed. */
#define SERVICE_PANELS "LWPanelServices"

enum PanelCode { PANEL_X = 0, PANEL_Y = 1, PANEL_WIDTH = 2, PANEL_HEIGHT = 3, CONTROL_VALUE = 4 };

enum ValueType { VALUE_INT = 2, VALUE_FLOAT = 3 };

enum DescriptorKind { DESC_FLOAT = 3, DESC_MINI_SLIDER = 15, DESC_ITEM_LIST = 16 };

/* Opaque panel handle. */
typedef void *PanelHandle;

/* `type` tells which member holds the value. Two 4-byte words, an 8-byte double and six unused
   words make 8 + 8 + 24 = 40 bytes. */
typedef struct ControlValue {
    int32_t type;
    int32_t intValue; /* untouched when type is VALUE_FLOAT */
    double floatValue;
    int32_t unusedWords[6];
} ControlValue;

/* Words 1 to 4 mean what the kind says; word 1 of an item list carries the
 * HostGlobalLookup, so the words are pointer-sized. */
typedef struct ControlDescriptor {
    /* With 4-byte pointers the words follow at once, 20 bytes in all; with 8-byte pointers padding
       moves word1 to byte 8. */
    int32_t kind;
    intptr_t word1;
    intptr_t word2;
    intptr_t word3;
    intptr_t word4;
} ControlDescriptor;

/* The typedef comes first so that the callbacks inside the struct can name PanelControl in plain
   C. */
typedef struct PanelControl PanelControl;
struct PanelControl {
    UnusedSlot unusedSlot0;
    int32_t (*getValue)(PanelControl *control, int32_t code, ControlValue *value);
    int32_t (*setValue)(PanelControl *control, int32_t code, ControlValue *value);
};

typedef struct PanelDisplay {
    /* Eight unused pointers place screenSize in slot 8, at byte 32 on a 32-bit host. */
    UnusedSlot unusedSlots0to7[8];
    const int32_t *(*screenSize)(void); /* width, then height */
} PanelDisplay;

typedef struct PanelService PanelService;
struct PanelService {
    PanelHandle (*createPanel)(const char *title, PanelService *services);
    int32_t (*destroyPanel)(PanelHandle panel);
    int32_t (*openPanel)(PanelHandle panel, int32_t flags); /* nonzero: confirmed */
    /* Slots 3 to 5 must stay, or getPanelValue and all that follows would shift from the places
       the host uses. */
    UnusedSlot unusedSlot3;
    UnusedSlot unusedSlot4;
    UnusedSlot unusedSlot5;
    int32_t (*getPanelValue)(PanelHandle panel, int32_t code, int32_t *value);
    int32_t (*setPanelValue)(PanelHandle panel, int32_t code, int32_t *value);
    PanelControl *(*addControl)(PanelHandle panel, const char *controlType,
                                ControlDescriptor *descriptor, const char *label);
    UnusedSlot unusedSlot9;
    /* Unlike the slots before it, this is a pointer to another record, in slot 10. */
    PanelDisplay *display;
};

/* Checked on every target, as ControlValue holds no pointers and its layout must not vary with
   their size. */
LENSMIST_LAYOUT_ASSERT(sizeof(ControlValue) == 40, "ControlValue is 40 bytes");
LENSMIST_LAYOUT_ASSERT(offsetof(ControlValue, intValue) == 4, "intValue at byte 4");
LENSMIST_LAYOUT_ASSERT(offsetof(ControlValue, floatValue) == 8, "floatValue at byte 8");

#if LENSMIST_HOST_WORDS_32
LENSMIST_LAYOUT_ASSERT(sizeof(ControlDescriptor) == 20, "five words");
LENSMIST_LAYOUT_ASSERT(offsetof(ControlDescriptor, word1) == 4, "word 1 at byte 4");
LENSMIST_LAYOUT_ASSERT(offsetof(ControlDescriptor, word4) == 16, "word 4 at byte 16");
LENSMIST_LAYOUT_ASSERT(offsetof(PanelControl, getValue) == 4, "getValue in slot 1");
LENSMIST_LAYOUT_ASSERT(offsetof(PanelControl, setValue) == 8, "setValue in slot 2");
LENSMIST_LAYOUT_ASSERT(offsetof(PanelDisplay, screenSize) == 32, "screenSize in slot 8");
LENSMIST_LAYOUT_ASSERT(offsetof(PanelService, openPanel) == 8, "openPanel in slot 2");
LENSMIST_LAYOUT_ASSERT(offsetof(PanelService, getPanelValue) == 24, "getPanelValue in slot 6");
LENSMIST_LAYOUT_ASSERT(offsetof(PanelService, setPanelValue) == 28, "setPanelValue in slot 7");
LENSMIST_LAYOUT_ASSERT(offsetof(PanelService, addControl) == 32, "addControl in slot 8");
LENSMIST_LAYOUT_ASSERT(offsetof(PanelService, display) == 40, "display at byte 40");
#endif

#ifdef __cplusplus
}
#endif

#endif
