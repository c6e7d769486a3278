// Whole-file reads and format detection by magic bytes.
#ifndef LENSMIST_CLI_IMAGE_FILE_BYTES_H
#define LENSMIST_CLI_IMAGE_FILE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/image/image_io.h"

namespace cli::image::detail {

// The file's bytes; ImageError "<path>: <reason>" when it cannot be read.
std::vector<uint8_t> readFileBytes(const std::string &path);

ImageFormat formatOfBytes(const uint8_t *data, size_t size);

// "RIFF" .... "WEBP"
bool isWebp(const uint8_t *data, size_t size);

// The format of a file by its first bytes; ImageError when it cannot be read.
ImageFormat formatOfFile(const std::string &path);

} // namespace cli::image::detail

#endif
