// The options panel: the whole work of the interface server's activation.
#ifndef LENSMIST_OPTIONS_PANEL_H
#define LENSMIST_OPTIONS_PANEL_H

#include "host/host_abi.h"

int32_t activateFilterInterface(int32_t version, HostGlobalLookup lookup, void *instance);

#endif
