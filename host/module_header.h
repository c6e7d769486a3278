/* The exported module descriptor and its server table. */
#ifndef LENSMIST_HOST_MODULE_HEADER_H
#define LENSMIST_HOST_MODULE_HEADER_H

#include "host_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MODULE_SYNC_WORD 0x04121994u
#define MODULE_VERSION_WORD 2u
#define MODULE_MACHINE_WORD 0x300u

/* What the module's start-up function answers on every call. */
#define MODULE_STARTUP_ANSWER 4

/* The server classes of an image filter: the handler that owns instances and
 * processes frames, and the interface that shows the options panel. */
#define SERVER_CLASS_FILTER_HANDLER "ImageFilterHandler"
#define SERVER_CLASS_FILTER_INTERFACE "ImageFilterInterface"

typedef struct ServerEntry {
    const char *serverClass;
    const char *serverName;
    ServerActivation activation;
} ServerEntry;

typedef struct ModuleHeader {
    uint32_t syncWord;
    uint32_t versionWord;
    uint32_t machineWord;
    int32_t (*startupFunction)(void);
    void (*shutdownFunction)(void);
    const ServerEntry *serverList;
} ModuleHeader;

/* Name of the exported descriptor symbol. */
#define MODULE_DESCRIPTOR_SYMBOL "_mod_descrip"

#if LENSMIST_HOST_WORDS_32
LENSMIST_LAYOUT_ASSERT(sizeof(ServerEntry) == 12, "ServerEntry is three words");
LENSMIST_LAYOUT_ASSERT(offsetof(ServerEntry, activation) == 8, "activation at byte 8");
LENSMIST_LAYOUT_ASSERT(sizeof(ModuleHeader) == 24, "ModuleHeader is six words");
LENSMIST_LAYOUT_ASSERT(offsetof(ModuleHeader, startupFunction) == 12, "startup at word 3");
LENSMIST_LAYOUT_ASSERT(offsetof(ModuleHeader, shutdownFunction) == 16, "shutdown at word 4");
LENSMIST_LAYOUT_ASSERT(offsetof(ModuleHeader, serverList) == 20, "server list at word 5");
#endif

#ifdef __cplusplus
}
#endif

#endif
