/* The host's settings streams. In text mode every value is zero-terminated
 * text: a write counts the zero byte, a read must end it within the buffer. */
#ifndef LENSMIST_HOST_SETTINGS_STREAMS_H
#define LENSMIST_HOST_SETTINGS_STREAMS_H

#include "host_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

enum StreamMode {
    IO_BINARY = 0,
    IO_TEXT = 1 /* any value other than IO_BINARY means text */
};

typedef struct SettingsReader {
    int32_t mode;
    void *data;
    int32_t (*readBytes)(void *data, char *buffer, int32_t size);
} SettingsReader;

typedef struct SettingsWriter {
    int32_t mode;
    void *data;
    int32_t (*writeBytes)(void *data, const char *buffer, int32_t count);
} SettingsWriter;

#if LENSMIST_HOST_WORDS_32
LENSMIST_LAYOUT_ASSERT(sizeof(SettingsReader) == 12, "three words");
LENSMIST_LAYOUT_ASSERT(offsetof(SettingsReader, data) == 4, "data at byte 4");
LENSMIST_LAYOUT_ASSERT(offsetof(SettingsReader, readBytes) == 8, "readBytes at byte 8");
LENSMIST_LAYOUT_ASSERT(sizeof(SettingsWriter) == 12, "three words");
LENSMIST_LAYOUT_ASSERT(offsetof(SettingsWriter, writeBytes) == 8, "writeBytes at byte 8");
#endif

#ifdef __cplusplus
}
#endif

#endif
