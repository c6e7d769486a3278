// Checks made on a frame's header before any buffer for its pixels exists:
// whether the file's bytes could hold that many pixels at all.
#ifndef LENSMIST_CLI_IMAGE_FRAME_SIZE_CHECKS_H
#define LENSMIST_CLI_IMAGE_FRAME_SIZE_CHECKS_H

#include <ImfHeader.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli::image::detail {

// A PNG whose IHDR asks for more pixels than its bytes could inflate to
// (deflate makes at most 1032 bytes of one) throws ImageError. Files too short
// for an IHDR are left to the decoder.
void checkPngFitsFile(const uint8_t *data, size_t size, const std::string &name);

// The same for one part of an OpenEXR file: an offset and a chunk header for
// each block of lines or tile, and the samples of its data window at the best
// ratio its compression can reach.
void checkExrFitsFile(const Imf::Header &header, size_t fileBytes, const std::string &name);

} // namespace cli::image::detail

#endif
