// Numbers stored in files: PNG's big-endian, OpenEXR's little-endian.
#ifndef LENSMIST_CLI_IMAGE_BYTE_ORDER_H
#define LENSMIST_CLI_IMAGE_BYTE_ORDER_H

#include <cstdint>

namespace cli::image::detail {

inline uint32_t bigEndian32(const uint8_t *at) {
    // Each byte is widened before its shift, since a plain int could overflow at << 24. The bytes
    // 0, 0, 1, 2 give 258.
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

inline uint32_t littleEndian32(const uint8_t *at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

inline uint64_t littleEndian64(const uint8_t *at) {
    // The first four bytes are the low half.
    return uint64_t(littleEndian32(at)) | uint64_t(littleEndian32(at + 4)) << 32;
}

} // namespace cli::image::detail

#endif
