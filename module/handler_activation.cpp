#include "handler_activation.h"

#include "depth/depth_pass.h"
#include "host/filter_handler.h"
#include "instance/depth_blur_instance.h"
#include "instance/settings_persistence.h"
#include "platform/float_state.h"

namespace {

// The module-wide lookup, kept by the last successful activation for the
// pass; null until then.
HostGlobalLookup moduleLookup = nullptr;

// The handler record's slots: the host's opaque instance pointer becomes the
// instance record, and the pass gets the kept lookup. The slots that compute
// in floating point (load, save, the pass) run in the module's own
// floating-point state, whatever the host left, and give the host's back.
DepthBlurInstance &instanceOf(void *instance) {
    return *static_cast<DepthBlurInstance *>(instance);
}

void *createSlot(void * /*reserved*/) {
    return createInstance();
}

void destroySlot(void *instance) {
    destroyInstance(static_cast<DepthBlurInstance *>(instance));
}

int32_t copySlot(void *source, void *destination) {
    return copyInstance(instanceOf(source), instanceOf(destination));
}

int32_t loadSlot(void *instance, const SettingsReader *reader) {
    const platform::ModuleFloatState floatState;
    return loadInstance(instanceOf(instance), reader);
}

int32_t saveSlot(void *instance, const SettingsWriter *writer) {
    const platform::ModuleFloatState floatState;
    return saveInstance(instanceOf(instance), writer);
}

void processSlot(void *instance, const FrameBufferAccess *frame) {
    const platform::ModuleFloatState floatState;
    processFrame(instanceOf(instance), *frame, moduleLookup);
}

uint32_t neededBuffersSlot(void * /*instance*/) {
    return neededBuffers();
}

} // namespace

int32_t activateFilterHandler(int32_t version, HostGlobalLookup lookup, void *handler) {
    if (version != 1)
        return ACTIVATE_BAD_VERSION;
    moduleLookup = lookup;
    auto *record = static_cast<ImageFilterHandler *>(handler);
    record->createInstance = createSlot;
    record->destroyInstance = destroySlot;
    record->copyInstance = copySlot;
    record->loadInstance = loadSlot;
    record->saveInstance = saveSlot;
    record->processFrame = processSlot;
    record->neededBuffers = neededBuffersSlot;
    return ACTIVATE_OK;
}
