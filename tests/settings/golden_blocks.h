// Blocks the module must write byte for byte, in every build and under every
// locale: a new instance's, and one with a fraction, a two-digit blur and
// names with an 8-bit character.
#ifndef LENSMIST_TESTS_SETTINGS_GOLDEN_BLOCKS_H
#define LENSMIST_TESTS_SETTINGS_GOLDEN_BLOCKS_H

#include <cstddef>

namespace settings_tests {

// Version 1, focus area 0.0, blur amount 3, two empty names.
constexpr unsigned char DEFAULT_BINARY_NUMBERS[12] = {0x3F, 0x80, 0x00, 0x00, 0x00, 0x00,
                                                      0x00, 0x00, 0x40, 0x40, 0x00, 0x00};
constexpr const char *DEFAULT_TEXT_WRITES[5] = {" 1.000000", " 0.000000", " 3.000000", "", ""};

// Version 1, focus area 0.1, blur amount 10, "Near Cube" and "Fern \xC4ste".
constexpr double SAMPLE_FOCUS_AREA = 0.1;
constexpr int SAMPLE_BLUR_AMOUNT = 10;
constexpr const char *SAMPLE_NEAR_NAME = "Near Cube";
constexpr const char *SAMPLE_FAR_NAME = "Fern \xC4ste";
constexpr unsigned char SAMPLE_BINARY[12 + 16 + 16] = {
    0x3F, 0x80, 0x00, 0x00, 0x3D, 0xCC, 0xCC, 0xCD, 0x41, 0x20, 0x00, 0x00,
    // near name, its first 16 bytes; the rest of the 256 are zero
    'N', 'e', 'a', 'r', ' ', 'C', 'u', 'b', 'e', 0, 0, 0, 0, 0, 0, 0,
    // far name, its first 16 bytes; the rest of the 256 are zero
    'F', 'e', 'r', 'n', ' ', 0xC4, 's', 't', 'e', 0, 0, 0, 0, 0, 0, 0};
constexpr const char *SAMPLE_TEXT_WRITES[5] = {" 1.000000", " 0.100000", " 10.000000", "Near Cube",
                                               "Fern \xC4ste"};
// The focus area as it comes back from either mode: 0.1 in single precision.
constexpr double SAMPLE_FOCUS_AREA_LOADED = 0.10000000149011612;

} // namespace settings_tests

#endif
