/*
 * Declares the activation that fills the host's filter handler record.
 */
#ifndef LENSMIST_FILTER_HANDLER_H
#define LENSMIST_FILTER_HANDLER_H

#include "host/host_abi.h"

int32_t activateFilterHandler(int32_t version, HostGlobalLookup lookup, void *handler);

#endif
