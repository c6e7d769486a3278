// The settings block in the host's settings streams.
#ifndef LENSMIST_SETTINGS_PERSISTENCE_H
#define LENSMIST_SETTINGS_PERSISTENCE_H

#include "host/settings_streams.h"

int32_t loadInstance(void *instance, const SettingsReader *reader);
int32_t saveInstance(void *instance, const SettingsWriter *writer);

#endif
