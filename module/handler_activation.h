// The handler server's activation.
#ifndef LENSMIST_MODULE_HANDLER_ACTIVATION_H
#define LENSMIST_MODULE_HANDLER_ACTIVATION_H

#include "host/host_abi.h"

// Accepts version 1 only: keeps `lookup` for the frames to come and fills the
// host's ImageFilterHandler record with the seven operations. Any other
// version leaves the record and the kept lookup as they were.
int32_t activateFilterHandler(int32_t version, HostGlobalLookup lookup, void *handler);

#endif
