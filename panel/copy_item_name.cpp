/*
 * Resolves an item id to the host's name for it and writes that into a fixed-size field.
 */
#include "copy_item_name.h"

#include "items/item_lookup.h"
#include "platform/platform.h"

void copyItemName(char (&nameField)[NAME_FIELD_SIZE], HostGlobalLookup lookup, ItemId item) {
    // Tested before the service lookup, so that item 0 empties the field even without the service.
    if (item == 0) {
        nameField[0] = '\0';
        return;
    }
    const ItemInfoService *items = itemInfoService(lookup);
    if (items == nullptr)
        return;
    const char *name = items->itemName(item);
    if (name == nullptr) {
        nameField[0] = '\0';
        return;
    }
    platform::copyBounded(nameField, name, NAME_FIELD_SIZE);
}
