#include "settings_persistence.h"

// Interim: settings persistence is not built yet.
int32_t loadInstance(void * /*instance*/, const SettingsReader * /*reader*/) { return 0; }
int32_t saveInstance(void * /*instance*/, const SettingsWriter * /*writer*/) { return 0; }
