// The table of functions the formats library (OpenImageIO, OpenColorIO and
// libwebp) gives the tool, through one C entry point. Plain C types only: the
// table's version and size come first and are checked before anything else.
// Every call returns a LensmistFormatsStatus; what it produces goes to the
// tool's memory through the result's callbacks.
#ifndef LENSMIST_CLI_IMAGE_FORMATS_TABLE_H
#define LENSMIST_CLI_IMAGE_FORMATS_TABLE_H

#include <stddef.h>
#include <stdint.h>

#define LENSMIST_FORMATS_LIBRARY_NAME "liblensmist_formats.so"
#define LENSMIST_FORMATS_ENTRY "lensmistFormatsTable"
#define LENSMIST_FORMATS_VERSION 1u

#ifdef __cplusplus
extern "C" {
#endif

enum LensmistFormatsStatus {
    LENSMIST_FORMATS_OK = 0,
    LENSMIST_FORMATS_IMAGE_ERROR = 1,
    LENSMIST_FORMATS_MISSING_DEPTH_CHANNEL = 2,
    LENSMIST_FORMATS_UNKNOWN_COLOR_SPACE = 3,
    LENSMIST_FORMATS_OUT_OF_MEMORY = 4
};

// Buffers the library fills, and texts it sets.
enum LensmistFormatsSlot {
    LENSMIST_SLOT_RGBA8 = 0,      // uint8_t RGBA
    LENSMIST_SLOT_RGBA_FLOAT = 1, // float RGBA
    LENSMIST_SLOT_DEPTH = 2,      // float
    LENSMIST_SLOT_ENCODED = 3     // a file's bytes
};
enum LensmistFormatsText {
    LENSMIST_TEXT_ERROR = 0,
    LENSMIST_TEXT_DEPTH_CHANNEL = 1,
    LENSMIST_TEXT_DISPLAY = 2,
    LENSMIST_TEXT_VIEW = 3,
    LENSMIST_TEXT_BACK_PROBLEM = 4,
    LENSMIST_TEXT_COLOR_SPACES = 5
};

typedef struct LensmistFormatsResult {
    void *owner;
    // `bytes` of the slot's memory, or null when there is none to give.
    void *(*allocate)(void *owner, int32_t slot, size_t bytes);
    void (*setText)(void *owner, int32_t text, const char *value);
    int32_t width, height;           // of the color, or of the image encoded
    int32_t depthWidth, depthHeight; // of the depth
    int32_t integerSamples;          // the depth was stored as integers
    void *conversion;                // openConversion's handle
} LensmistFormatsResult;

typedef struct LensmistRgba8 {
    int32_t width, height;
    const uint8_t *pixels;
    size_t size; // bytes
} LensmistRgba8;

typedef struct LensmistRgbaFloat {
    int32_t width, height;
    const float *rgba; // null: none
    size_t count;      // floats
} LensmistRgbaFloat;

typedef struct LensmistFormatsTable {
    uint32_t version; // LENSMIST_FORMATS_VERSION
    uint32_t size;    // sizeof(LensmistFormatsTable)
    // Images are checked against `maxPixels` pixels.
    int32_t (*readColor)(const char *path, int64_t maxPixels, LensmistFormatsResult *result);
    int32_t (*readColorFloat)(const char *path, int64_t maxPixels, LensmistFormatsResult *result);
    int32_t (*readDepth)(const char *path, const char *channel, int64_t maxPixels,
                         LensmistFormatsResult *result);
    int32_t (*readColorAndDepth)(const char *path, const char *channel, int64_t maxPixels,
                                 LensmistFormatsResult *result);
    int32_t (*decodeWebp)(const uint8_t *data, size_t size, const char *name, int64_t maxPixels,
                          LensmistFormatsResult *result);
    // `format` is a cli::image::ImageFormat other than Png and OpenExr; `quality` as
    // EncodeOptions has it.
    int32_t (*encode)(const LensmistRgba8 *image, int32_t format, const char *name, int32_t quality,
                      const LensmistRgbaFloat *linear, LensmistFormatsResult *result);
    // A conversion of `colorSpace` to the config's default display and view: the
    // handle, display, view and (when the way back fails) back problem.
    int32_t (*openConversion)(const char *configPath, const char *colorSpace,
                              LensmistFormatsResult *result);
    void (*closeConversion)(void *conversion);
    // RGBA floats converted in place, to the display or (inverse) back.
    int32_t (*applyConversion)(void *conversion, int32_t inverse, float *rgba, int32_t width,
                               int32_t height, LensmistFormatsResult *result);
    int32_t (*colorSpaces)(const char *configPath, LensmistFormatsResult *result);
} LensmistFormatsTable;

typedef const LensmistFormatsTable *(*LensmistFormatsEntry)(void);

// The library's one exported symbol, named LENSMIST_FORMATS_ENTRY.
const LensmistFormatsTable *lensmistFormatsTable(void);

#ifdef __cplusplus
}
#endif

#endif
