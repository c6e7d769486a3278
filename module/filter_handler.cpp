/*
 * Accepts the host's activation by keeping its lookup and filling the handler record with the
 * filter's functions. The version is checked before anything is written, so a refused call changes
 * neither.
 */
#include "filter_handler.h"

#include "depth/depth_pass.h"
#include "host/filter_handler.h"
#include "instance/depth_blur_instance.h"
#include "instance/settings_persistence.h"
#include "module_state.h"

// Null until an activation is accepted; a later one replaces it.
HostGlobalLookup moduleLookup = nullptr;

int32_t activateFilterHandler(int32_t version, HostGlobalLookup lookup, void *handler) {
    if (version != 1)
        return ACTIVATE_BAD_VERSION;
    moduleLookup = lookup;
    auto *record = static_cast<ImageFilterHandler *>(handler);
    record->createInstance = createInstance;
    record->destroyInstance = destroyInstance;
    record->copyInstance = copyInstance;
    record->loadInstance = loadInstance;
    record->saveInstance = saveInstance;
    record->processFrame = processFrame;
    record->neededBuffers = neededBuffers;
    return ACTIVATE_OK;
}
