/* Per-frame buffer access and the progress monitor. */
#ifndef LENSMIST_HOST_FRAME_ACCESS_H
#define LENSMIST_HOST_FRAME_ACCESS_H

#include "host_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

enum BufferCode {
    BUF_DEPTH = 12, /* 32-bit floats, read with floatLine */
    BUF_RED = 32,   /* 8-bit samples, read with byteLine */
    BUF_GREEN = 33,
    BUF_BLUE = 34,
    BUF_ALPHA = 35
};

/* Bit n of the handler's neededBuffers result asks for buffer code n. */
#define NEEDED_BUFFER_BIT(code) (1u << (code))

/* The progress protocol: the monitor is told height / ROWS_PER_STEP steps,
 * and stepped after rows 0, ROWS_PER_STEP, 2 * ROWS_PER_STEP and so on. */
enum ProgressRows { ROWS_PER_STEP = 10 };

typedef struct ProgressMonitor {
    void *data;
    void (*init)(void *data, int32_t total);
    int32_t (*step)(void *data, int32_t increment); /* nonzero asks to stop */
    void (*done)(void *data);
} ProgressMonitor;

typedef struct FrameBufferAccess {
    int32_t width;
    int32_t height;
    int32_t unusedWord2;
    int32_t unusedWord3;
    double startTime;
    double endTime;
    const uint8_t *(*byteLine)(int32_t bufferCode, int32_t row);
    const float *(*floatLine)(int32_t bufferCode, int32_t row);
    void (*putRGB)(int32_t x, int32_t y, const uint8_t *rgb);
    void (*putAlpha)(int32_t x, int32_t y, uint8_t alpha);
    ProgressMonitor *monitor;
} FrameBufferAccess;

#if LENSMIST_HOST_WORDS_32
LENSMIST_LAYOUT_ASSERT(sizeof(ProgressMonitor) == 16, "four slots");
LENSMIST_LAYOUT_ASSERT(offsetof(ProgressMonitor, step) == 8, "step at byte 8");
LENSMIST_LAYOUT_ASSERT(offsetof(ProgressMonitor, done) == 12, "done at byte 12");
LENSMIST_LAYOUT_ASSERT(offsetof(FrameBufferAccess, height) == 4, "height at byte 4");
LENSMIST_LAYOUT_ASSERT(offsetof(FrameBufferAccess, startTime) == 16, "startTime at byte 16");
LENSMIST_LAYOUT_ASSERT(offsetof(FrameBufferAccess, endTime) == 24, "endTime at byte 24");
LENSMIST_LAYOUT_ASSERT(offsetof(FrameBufferAccess, byteLine) == 32, "byteLine at byte 32");
LENSMIST_LAYOUT_ASSERT(offsetof(FrameBufferAccess, floatLine) == 36, "floatLine at byte 36");
LENSMIST_LAYOUT_ASSERT(offsetof(FrameBufferAccess, putRGB) == 40, "putRGB at byte 40");
LENSMIST_LAYOUT_ASSERT(offsetof(FrameBufferAccess, putAlpha) == 44, "putAlpha at byte 44");
LENSMIST_LAYOUT_ASSERT(offsetof(FrameBufferAccess, monitor) == 48, "monitor at byte 48");
#endif

#ifdef __cplusplus
}
#endif

#endif
