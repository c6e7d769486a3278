// The host's name of a picked item, copied into an instance's name field.
#ifndef LENSMIST_PANEL_COPY_ITEM_NAME_H
#define LENSMIST_PANEL_COPY_ITEM_NAME_H

#include "host/host_abi.h"
#include "instance/depth_blur_instance.h"

// Item 0 empties the field. Without the item service the field keeps its old
// text. A name longer than NAME_FIELD_SIZE - 1 characters is cut to that
// length; a null name counts as empty.
void copyItemName(char (&nameField)[NAME_FIELD_SIZE], HostGlobalLookup lookup, ItemId item);

#endif
