/* The host's scene, item, message and display services. */
#ifndef LENSMIST_HOST_SCENE_SERVICES_H
#define LENSMIST_HOST_SCENE_SERVICES_H

#include "host_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SERVICE_SCENE_INFO "LW Scene Info"
#define SERVICE_ITEM_INFO "LW Item Info"
#define SERVICE_MESSAGES "Info Messages"
#define SERVICE_DISPLAY_INFO "Host Display Info"

enum ItemType { ITEM_OBJECT = 0, ITEM_CAMERA = 2 };

enum ItemParameter {
    PARAM_WORLD_POSITION = 8 /* three doubles: x, y, z */
};

enum RenderOption {
    RENDER_FIELDS = 8 /* bit 3 of renderOptions */
};

/* Only renderOptions is read; the words before it belong to the host. */
typedef struct SceneInfoService {
    int32_t unusedWord0;
    int32_t unusedWord1;
    int32_t unusedWord2;
    int32_t unusedWord3;
    int32_t unusedWord4;
    int32_t renderOptions;
} SceneInfoService;

typedef struct ItemInfoService {
    ItemId (*firstItem)(int32_t itemType, ItemId parent);
    ItemId (*nextItem)(ItemId item);
    UnusedSlot unusedSlot2;
    UnusedSlot unusedSlot3;
    UnusedSlot unusedSlot4;
    UnusedSlot unusedSlot5;
    UnusedSlot unusedSlot6;
    UnusedSlot unusedSlot7;
    const char *(*itemName)(ItemId item);
    void (*itemParam)(ItemId item, int32_t parameter, double time, double *vector);
} ItemInfoService;

typedef struct MessageService {
    UnusedSlot unusedSlot0;
    void (*reportError)(const char *first, const char *second);
} MessageService;

/* The module only checks that the host offers this service; no field is read. */
typedef struct DisplayInfoService {
    int32_t unusedWord0;
} DisplayInfoService;

LENSMIST_LAYOUT_ASSERT(offsetof(SceneInfoService, renderOptions) == 20, "renderOptions is word 5");

#if LENSMIST_HOST_WORDS_32
LENSMIST_LAYOUT_ASSERT(offsetof(ItemInfoService, nextItem) == 4, "nextItem in slot 1");
LENSMIST_LAYOUT_ASSERT(offsetof(ItemInfoService, itemName) == 32, "itemName in slot 8");
LENSMIST_LAYOUT_ASSERT(offsetof(ItemInfoService, itemParam) == 36, "itemParam in slot 9");
LENSMIST_LAYOUT_ASSERT(offsetof(MessageService, reportError) == 4, "reportError in slot 1");
#endif

#ifdef __cplusplus
}
#endif

#endif
