// Replacing a file's contents so that readers see the old file or the whole new one.
#ifndef LENSMIST_CLI_IMAGE_ATOMIC_FILE_H
#define LENSMIST_CLI_IMAGE_ATOMIC_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace lensmist_image::detail {

// Writes `bytes` to a temporary file beside `path` and renames it over `path`;
// on failure removes the temporary file and throws ImageError.
void writeFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace lensmist_image::detail

#endif
