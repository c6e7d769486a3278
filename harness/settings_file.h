// A filter instance's settings as the module stores them, in memory and in
// settings files, always through the module's own saveInstance and
// loadInstance.
#ifndef LENSMIST_HARNESS_SETTINGS_FILE_H
#define LENSMIST_HARNESS_SETTINGS_FILE_H

#include "filter_host.h"
#include "memory_settings_streams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

struct FilterSettings {
    int32_t version = 1;
    double focusArea = 0.0;
    int32_t blurAmount = 3;
    std::string nearName, farName;
};

// The binary block (host/settings_block.h) the module writes for these
// settings: big-endian single precision numbers (the focus area rounded to
// the nearest float), names cut after their longest stored length (or at a
// zero byte) and padded with zero bytes.
std::vector<char> encodeBinaryBlock(const FilterSettings &settings);

// The settings a binary block holds: numbers truncated toward zero where they
// are integers (NaN as 0, beyond the 32-bit range the nearest limit), each
// name up to its first zero byte or all of its bytes. Throws HostError unless
// the block has SETTINGS_BINARY_BYTES bytes.
FilterSettings decodeBinaryBlock(const std::vector<char> &block);

// The contents of a settings file for the instance, saved through the
// module's saveInstance in `mode` (IO_BINARY, else text): binary files hold
// the raw bytes; text files one value per line (see encodeTextLines). The
// tool writes them with its one atomic file writer.
std::string settingsFileBytes(const FilterHost &host, void *instance, int32_t mode);

// A settings file as it lies on disk: its form, and the bytes of a binary
// block or the five texts of a text file.
struct SettingsFileContents {
    int32_t mode = IO_BINARY;
    std::vector<char> block;         // IO_BINARY: the SETTINGS_BINARY_BYTES bytes
    std::vector<std::string> values; // text: the five values, without their zero bytes
};

// The most bytes a settings file may have: far more than any block the module
// writes (binary or text), so that a larger file is refused unread.
constexpr size_t SETTINGS_FILE_MOST_BYTES = 64 * 1024;

// Reads a settings file once, as a stream (a FIFO or a device too), at most
// SETTINGS_FILE_MOST_BYTES. A file of exactly SETTINGS_BINARY_BYTES with a
// zero byte among them is a binary block; any other is text and must hold five
// lines and no zero byte. Throws HostError for a missing, unreadable, too large
// or malformed file.
SettingsFileContents readSettingsFile(const std::string &path);

// The reader loadInstance is handed for contents read before.
MemorySettingsReader settingsContentsReader(const SettingsFileContents &contents);

// Loads the instance from contents read before, through the module's loadInstance.
void loadSettingsContents(const FilterHost &host, void *instance,
                          const SettingsFileContents &contents);

// Loads the instance from a settings file (read as readSettingsFile does)
// through the module's loadInstance; a file that is not one throws HostError
// before the instance is touched.
void loadSettingsFile(const FilterHost &host, void *instance, const std::string &path);

// The reader loadSettingsFile hands to loadInstance for the file at `path`,
// for a loader that is not reached through a FilterHost. Throws HostError as
// loadSettingsFile does.
MemorySettingsReader settingsFileReader(const std::string &path);

// The instance's settings, saved to memory in binary mode and decoded.
FilterSettings readInstanceSettings(const FilterHost &host, void *instance);

// Loads the settings into the instance as a binary block through loadInstance.
void applySettings(const FilterHost &host, void *instance, const FilterSettings &settings);

} // namespace harness

#endif
