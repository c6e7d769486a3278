// A library that looks like a module but breaks one rule, chosen at build time.
#include "host/module_header.h"

#if defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

namespace {
// Marked maybe_unused, like shutdown, because the build without a descriptor refers to neither of
// them.
[[maybe_unused]] int32_t startup(void) {
    return MODULE_STARTUP_ANSWER;
}
[[maybe_unused]] void shutdown(void) {}
int32_t activate(int32_t, HostGlobalLookup, void *) {
    return ACTIVATE_OK;
}
const ServerEntry servers[] = {
    {SERVER_CLASS_FILTER_INTERFACE, "Lensmist", activate},
    {nullptr, nullptr, nullptr},
};
} // namespace

#if defined(FAKE_no_descriptor)
extern "C" {
// A const at namespace scope has internal linkage in C++, so this extern declaration must come
// first or the symbol could not be exported.
FAKE_EXPORT extern const int someOtherExport;
const int someOtherExport = 1;
}
const void *unusedServers = servers;
#else
#if defined(FAKE_bad_sync)
// descriptor_test.cpp looks for this exact number in the loader's error text, so the two must
// change together.
constexpr uint32_t SYNC = 0x12345678u;
#else
constexpr uint32_t SYNC = MODULE_SYNC_WORD;
#endif
#if defined(FAKE_bad_version)
constexpr uint32_t VERSION = 3u;
#else
constexpr uint32_t VERSION = MODULE_VERSION_WORD;
#endif
extern "C" {
FAKE_EXPORT extern const ModuleHeader _mod_descrip;
const ModuleHeader _mod_descrip = {SYNC, VERSION, MODULE_MACHINE_WORD, startup, shutdown, servers};
}
#endif
