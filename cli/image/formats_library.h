// The formats library (TIFF, JPEG, DPX, Targa, HDR and WebP files, OpenColorIO
// conversions), loaded on first use so that PNG and OpenEXR never pay for it.
// It is LENSMIST_FORMATS_LIBRARY when that is set, else liblensmist_formats.so
// beside the executable (the build tree) or in ../lib/lensmist/ from it (an
// installed tree).
#ifndef LENSMIST_CLI_IMAGE_FORMATS_LIBRARY_H
#define LENSMIST_CLI_IMAGE_FORMATS_LIBRARY_H

#include <string>

#include "cli/image/formats_table.h"

namespace cli::image {

// The table, loaded once; ImageError "`subject`: <why it cannot be loaded>"
// (naming the library and dlerror) when it cannot be.
const LensmistFormatsTable &formatsTable(const std::string &subject);

// A program that links the formats code itself hands its table over here
// before any image is read; nothing is loaded then.
void useLinkedFormats(const LensmistFormatsTable *table);

// The library the tool would load, for messages.
std::string formatsLibraryPath();

} // namespace cli::image

#endif
