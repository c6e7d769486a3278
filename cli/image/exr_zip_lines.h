// One channel of the common OpenEXR depth file, a single part of scanlines
// compressed with ZIP (16 lines a block) or ZIPS (one line), read straight
// from the file's bytes: each block inflated by libdeflate on the work pool,
// the format's predictor and byte order undone in vector registers.
#ifndef LENSMIST_CLI_IMAGE_EXR_ZIP_LINES_H
#define LENSMIST_CLI_IMAGE_EXR_ZIP_LINES_H

#include <ImfHeader.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli::image::detail {

// The HALF or FLOAT channel `channel` of the file in `data` (whose one part
// `header` describes) as floats at `out`, its data window's rows one after
// the other. False for any other kind of file and for any fault found, with
// `out` holding anything: OpenEXR then reads the file, and gives the errors.
bool readZipLinesChannel(const uint8_t *data, size_t size, const Imf::Header &header,
                         const std::string &channel, float *out);

} // namespace cli::image::detail

#endif
