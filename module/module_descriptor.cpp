#include "handler_activation.h"
#include "host/module_header.h"
#include "panel/options_panel.h"
#include "platform/float_state.h"

#if defined(_WIN32)
#define LENSMIST_EXPORT // exported by the module-definition file, at ordinal 1
#else
#define LENSMIST_EXPORT __attribute__((visibility("default")))
#endif

namespace {

constexpr char SERVER_NAME[] = "Lensmist";

int32_t moduleStartup(void) {
    return MODULE_STARTUP_ANSWER;
}

void moduleShutdown(void) {}

// The options panel shows and reads the focus area as a double: in the
// module's own floating-point state, like the handler's slots.
int32_t activateInterfaceSlot(int32_t version, HostGlobalLookup lookup, void *instance) {
    const platform::ModuleFloatState floatState;
    return activateFilterInterface(version, lookup, instance);
}

const ServerEntry serverTable[] = {
    {SERVER_CLASS_FILTER_HANDLER, SERVER_NAME, activateFilterHandler},
    {SERVER_CLASS_FILTER_INTERFACE, SERVER_NAME, activateInterfaceSlot},
    {nullptr, nullptr, nullptr},
};

} // namespace

extern "C" {
LENSMIST_EXPORT extern const ModuleHeader _mod_descrip;
const ModuleHeader _mod_descrip = {
    MODULE_SYNC_WORD, MODULE_VERSION_WORD, MODULE_MACHINE_WORD,
    moduleStartup,    moduleShutdown,      serverTable,
};
}
