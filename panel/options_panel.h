// The options panel: the whole work of the interface server's activation.
#ifndef LENSMIST_PANEL_OPTIONS_PANEL_H
#define LENSMIST_PANEL_OPTIONS_PANEL_H

#include "host/host_abi.h"

// Shows the modal options panel for one DepthBlurInstance through the host's
// panel services and, when the user confirms, stores the controls' values in
// the instance. Uses `lookup`, never the handler's moduleLookup.
int32_t activateFilterInterface(int32_t version, HostGlobalLookup lookup, void *instance);

#endif
