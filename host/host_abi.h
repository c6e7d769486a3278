/* Basic types shared by every host record: item ids, the global lookup and
 * server activation. Plain C so that the layouts match the host's exactly. */
#ifndef LENSMIST_HOST_HOST_ABI_H
#define LENSMIST_HOST_HOST_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
#define LENSMIST_HOST_WORDS_32 1
#else
#define LENSMIST_HOST_WORDS_32 0
#endif

#ifdef __cplusplus
#define LENSMIST_LAYOUT_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define LENSMIST_LAYOUT_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Opaque scene item identifier; 0 means no item. */
typedef uint32_t ItemId;

/* Returns the named service record, or null when the host lacks it.
 * The module always passes 0 as the second argument. */
typedef void *(*HostGlobalLookup)(const char *serviceName, int32_t reserved);

/* A slot the module never calls; kept so that later slots sit at their places. */
typedef void (*UnusedSlot)(void);

/* Activation of a server: version (only 1 is accepted), the host's lookup and
 * the record the server fills or acts on. */
typedef int32_t (*ServerActivation)(int32_t version, HostGlobalLookup lookup, void *local);

enum ActivationResult { ACTIVATE_OK = 0, ACTIVATE_BAD_VERSION = 1, ACTIVATE_BAD_GLOBAL = 2 };

#ifdef __cplusplus
}
#endif

#endif
