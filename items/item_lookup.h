// The scene's items as the host's item service offers them, shared by the
// depth-of-field pass and the options panel.
#ifndef LENSMIST_ITEMS_ITEM_LOOKUP_H
#define LENSMIST_ITEMS_ITEM_LOOKUP_H

#include "host/host_abi.h"
#include "host/scene_services.h"
#include "instance/depth_blur_instance.h"

// "LW Item Info", looked up afresh; null without a lookup or without the service.
const ItemInfoService *itemInfoService(HostGlobalLookup lookup);

// Whether two zero-terminated 8-bit names (the host's Windows-1252 text) name
// the same item: equal without regard to letter case, as lstrcmpiA compares
// them. The one rule for names, of the module and of the tool alike.
bool namesMatch(const char *first, const char *second);

// The first scene object whose name matches the name field (namesMatch), or
// 0. The field is read up to its first zero byte and never beyond its
// NAME_FIELD_SIZE bytes.
ItemId findObjectByName(const char (&nameField)[NAME_FIELD_SIZE], HostGlobalLookup lookup);

#endif
