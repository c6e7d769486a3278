#include "copy_item_name.h"

#include "host/scene_services.h"
#include "platform/platform.h"

void copyItemName(char (&nameField)[NAME_FIELD_SIZE], HostGlobalLookup lookup, ItemId item) {
    if (item == 0) {
        nameField[0] = '\0';
        return;
    }
    const auto *items = lookup == nullptr
                            ? nullptr
                            : static_cast<const ItemInfoService *>(lookup(SERVICE_ITEM_INFO, 0));
    if (items == nullptr)
        return;
    const char *name = items->itemName(item);
    if (name == nullptr) {
        nameField[0] = '\0';
        return;
    }
    platform::copyBounded(nameField, name, NAME_FIELD_SIZE);
}
