/* The host's ImageFilterHandler record, filled by the handler activation. */
#ifndef LENSMIST_HOST_FILTER_HANDLER_H
#define LENSMIST_HOST_FILTER_HANDLER_H

#include "host_abi.h"
#include "frame_access.h"
#include "settings_streams.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Function table through which the host manages filter instances and runs them on frames. The
   pointer from createInstance is what the other calls take as their instance, until
   destroyInstance ends it. */
typedef struct ImageFilterHandler {
    void *(*createInstance)(void *reserved);
    void (*destroyInstance)(void *instance);
    int32_t (*copyInstance)(void *source, void *destination);
    int32_t (*loadInstance)(void *instance, const SettingsReader *reader);
    int32_t (*saveInstance)(void *instance, const SettingsWriter *writer);
    void (*processFrame)(void *instance, const FrameBufferAccess *frame);
    uint32_t (*neededBuffers)(void *instance);
} ImageFilterHandler;

#if LENSMIST_HOST_WORDS_32
/* Seven 4-byte pointers make 28 bytes, with slot n at byte 4n; adding or moving a member breaks
   the 32-bit build here. */
LENSMIST_LAYOUT_ASSERT(sizeof(ImageFilterHandler) == 28, "seven slots");
LENSMIST_LAYOUT_ASSERT(offsetof(ImageFilterHandler, loadInstance) == 12, "load in slot 3");
LENSMIST_LAYOUT_ASSERT(offsetof(ImageFilterHandler, processFrame) == 20, "process in slot 5");
LENSMIST_LAYOUT_ASSERT(offsetof(ImageFilterHandler, neededBuffers) == 24, "buffers in slot 6");
#endif

#ifdef __cplusplus
}
#endif

#endif
