#include "options_panel.h"

// Interim: the panel is not built yet, so every supported activation fails.
int32_t activateFilterInterface(int32_t version, HostGlobalLookup /*lookup*/, void * /*instance*/) {
    return version != 1 ? ACTIVATE_BAD_VERSION : ACTIVATE_BAD_GLOBAL;
}
