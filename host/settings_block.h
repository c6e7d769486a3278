/* The filter's settings block in the host's settings streams: five values, one
 * read or write call each. Version, focus area and blur amount travel as
 * single-precision numbers, then come the near and the far name. */
#ifndef LENSMIST_HOST_SETTINGS_BLOCK_H
#define LENSMIST_HOST_SETTINGS_BLOCK_H

#ifdef __cplusplus
extern "C" {
#endif

enum SettingsBlockLayout {
    SETTINGS_NUMBER_COUNT = 3,
    SETTINGS_NAME_COUNT = 2,
    SETTINGS_VALUE_COUNT = SETTINGS_NUMBER_COUNT + SETTINGS_NAME_COUNT,
    /* Binary: IEEE 754 single precision, most significant byte first. */
    SETTINGS_NUMBER_BYTES = 4,
    /* Text: the most bytes that one number read offers, its zero byte included. */
    SETTINGS_NUMBER_TEXT_BYTES = 50,
    /* Binary: a name padded with zero bytes; text: the most that one read offers. */
    SETTINGS_NAME_BYTES = 256,
    /* Characters of a name that are stored; a longer name is cut. */
    SETTINGS_NAME_LONGEST = 254,
    SETTINGS_BINARY_BYTES =
        SETTINGS_NUMBER_COUNT * SETTINGS_NUMBER_BYTES + SETTINGS_NAME_COUNT * SETTINGS_NAME_BYTES
};

#ifdef __cplusplus
}
#endif

#endif
