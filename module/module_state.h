// The module-wide lookup kept by the handler activation for the pass.
#ifndef LENSMIST_MODULE_STATE_H
#define LENSMIST_MODULE_STATE_H

#include "host/host_abi.h"

extern HostGlobalLookup moduleLookup;

#endif
