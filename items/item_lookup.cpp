/*
 * Finds an object by walking the host's list from firstItem through nextItem until item 0,
 * comparing names on the way. The item service is requested again for each search, so no service
 * pointer is kept between calls.
 */
#include "item_lookup.h"

#include "platform/platform.h"

#include <cstring>

const ItemInfoService *itemInfoService(HostGlobalLookup lookup) {
    if (lookup == nullptr)
        return nullptr;
    return static_cast<const ItemInfoService *>(lookup(SERVICE_ITEM_INFO, 0));
}

bool namesMatch(const char *first, const char *second) {
    return platform::compareNoCase(first, second) == 0;
}

ItemId findObjectByName(const char (&nameField)[NAME_FIELD_SIZE], HostGlobalLookup lookup) {
    if (nameField[0] == '\0')
        return 0;
    const ItemInfoService *items = itemInfoService(lookup);
    if (items == nullptr)
        return 0;

    // A field that holds no zero byte compares as all of its bytes.
    char wanted[NAME_FIELD_SIZE + 1];
    // The extra byte ends a name that fills the whole field; without it the comparison would run
    // past the copy.
    std::memcpy(wanted, nameField, NAME_FIELD_SIZE);
    wanted[NAME_FIELD_SIZE] = '\0';

    for (ItemId item = items->firstItem(ITEM_OBJECT, 0); item != 0; item = items->nextItem(item)) {
        const char *name = items->itemName(item);
        if (name != nullptr && namesMatch(name, wanted))
            return item;
    }
    return 0;
}
