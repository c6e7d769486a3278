/*
 * Moves filter settings between FilterSettings values, binary blocks, files and live instances.
 * Saving runs the module's saveInstance against a memory writer; loading wraps a block or the text
 * values in a memory reader and hands it to loadInstance. Both directions first require an
 * activated handler and make the host's services current around the module call. File contents are
 * read and checked in full before an instance is touched, and failures found here are thrown as
 * HostError.
 */
#include "settings_file.h"

#include "host/settings_block.h"
#include "host_error.h"
#include "memory_settings_streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

namespace harness {

namespace {

constexpr size_t NUMBER_BYTES = SETTINGS_NUMBER_BYTES;
constexpr size_t NAME_BYTES = SETTINGS_NAME_BYTES;
constexpr size_t LONGEST_NAME = SETTINGS_NAME_LONGEST;
constexpr size_t BINARY_BYTES = SETTINGS_BINARY_BYTES;

// Nearest single-precision value, with IEEE 754 rounding past the largest finite one.
float nearestSingle(double value) {
    // A NaN keeps its sign but not its payload.
    if (std::isnan(value))
        return std::copysign(std::numeric_limits<float>::quiet_NaN(),
                             std::signbit(value) ? -1.0f : 1.0f);
    const double magnitude = std::fabs(value);
    const float sign = std::signbit(value) ? -1.0f : 1.0f;
    // This bound is halfway between the largest float, 0x1.fffffep127, and 2^128; round-to-even
    // sends the tie itself to infinity.
    if (magnitude >= 0x1.ffffffp127)
        return sign * std::numeric_limits<float>::infinity();
    // Between the largest float and that midpoint the nearest value is the largest float. C++
    // leaves a cast from beyond the float range undefined, so the result is chosen by hand.
    if (magnitude > std::numeric_limits<float>::max())
        return sign * std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

int32_t truncateToInt32(float value) {
    if (std::isnan(value))
        return 0;
    // The limits are tested before the cast because converting an out-of-range float to an integer
    // is undefined. 2^31 is exactly a float while 2147483647 is not, hence >= against 2^31.
    if (value >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

void putNumber(std::vector<char> &block, float value) {
    static_assert(sizeof value == NUMBER_BYTES, "a number is one single-precision value");
    unsigned char bytes[NUMBER_BYTES];
    std::memcpy(bytes, &value, NUMBER_BYTES);
    // Copying from the last byte to the first gives big-endian output on a little-endian machine:
    // 1.0f lies in memory as 00 00 80 3F and is appended as 3F 80 00 00.
    for (size_t i = NUMBER_BYTES; i-- > 0;)
        block.push_back(static_cast<char>(bytes[i]));
}

// Reverses putNumber. It does no bounds check: the caller must ensure NUMBER_BYTES bytes exist
// from offset on, as decodeBinaryBlock does by checking the block's size first.
float numberAt(const std::vector<char> &block, size_t offset) {
    unsigned char bytes[NUMBER_BYTES];
    for (size_t i = 0; i < NUMBER_BYTES; ++i)
        bytes[NUMBER_BYTES - 1 - i] = static_cast<unsigned char>(block[offset + i]);
    float value;
    std::memcpy(&value, bytes, NUMBER_BYTES);
    return value;
}

void putName(std::vector<char> &block, const std::string &name) {
    // strlen ends at a zero byte inside the string, so text after it is dropped; nameAt would stop
    // there on reading anyway.
    const size_t length = std::min({name.size(), LONGEST_NAME, std::strlen(name.c_str())});
    block.insert(block.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length));
    // Padding to the full field width keeps the next name at the fixed offset decodeBinaryBlock
    // reads.
    block.insert(block.end(), NAME_BYTES - length, '\0');
}

std::string nameAt(const std::vector<char> &block, size_t offset) {
    const char *field = block.data() + offset;
    // The search is bounded by the field because a name filling it has no terminator, and an
    // unbounded scan would run into the next field.
    const void *zero = std::memchr(field, '\0', NAME_BYTES);
    const size_t length =
        zero != nullptr ? static_cast<size_t>(static_cast<const char *>(zero) - field) : NAME_BYTES;
    return std::string(field, length);
}

// Both callbacks must be set, even though each caller uses just one of them.
void requireHandler(const FilterHost &host) {
    if (host.handler().loadInstance == nullptr || host.handler().saveInstance == nullptr)
        throw HostError("the handler server has not been activated");
}

// Returns the written bytes joined together. `writes` may be null; when given, it receives the
// separate writes, whose boundaries the text form needs to make its lines.
std::vector<char> saveToMemory(const FilterHost &host, void *instance, int32_t mode,
                               std::vector<std::vector<char>> *writes) {
    requireHandler(host);
    MemorySettingsWriter writer(mode);
    {
        // The inner block ends the scope as soon as the module returns, before the results are
        // examined.
        ScopedCurrentHost scope(host.services());
        host.handler().saveInstance(instance, writer.record());
    }
    // Bad writes are counted during the call and reported after it, so a caller never receives the
    // bytes of a faulty save.
    if (writer.badWrites() > 0)
        throw HostError("the module made a write call with an invalid count or buffer");
    if (writes != nullptr)
        *writes = writer.writes();
    return writer.joined();
}

void loadFrom(const FilterHost &host, void *instance, MemorySettingsReader &reader) {
    requireHandler(host);
    ScopedCurrentHost scope(host.services());
    host.handler().loadInstance(instance, reader.record());
}

// The file's bytes, read once from its start to its end, or a HostError once
// it holds more than SETTINGS_FILE_MOST_BYTES.
std::string readBoundedFile(const std::string &path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status))
        throw HostError("settings file not found: " + path);
    // Some systems let a stream open a folder and fail only on reading, so folders are refused
    // beforehand with a clear message.
    if (std::filesystem::is_directory(status))
        throw HostError("settings path is a folder, not a file: " + path);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw HostError("cannot open settings file: " + path);
    std::string bytes;
    char chunk[8192];
    // The last short read sets the fail state yet still delivers bytes, which gcount reveals: a
    // 10000-byte file arrives as 8192 and then 1808.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
        // Checking after each chunk also ends an endless stream, with at most one chunk held
        // beyond the limit. Exactly 65536 bytes still pass.
        if (bytes.size() > SETTINGS_FILE_MOST_BYTES)
            throw HostError(path + " is not a settings file: it holds more than " +
                            std::to_string(SETTINGS_FILE_MOST_BYTES / 1024) +
                            " KiB, and no settings block is that large");
    }
    // Reaching the end also sets the fail state, so only bad() tells a read error from a normal
    // finish.
    if (in.bad())
        throw HostError("cannot read settings file: " + path);
    return bytes;
}

} // namespace

std::vector<char> encodeBinaryBlock(const FilterSettings &settings) {
    std::vector<char> block;
    block.reserve(BINARY_BYTES);
    // Any int32_t lies within float range, so a plain cast will do, but beyond 2^24 it may round:
    // 16777217 is stored as 16777216.
    putNumber(block, static_cast<float>(settings.version));
    putNumber(block, nearestSingle(settings.focusArea));
    putNumber(block, static_cast<float>(settings.blurAmount));
    putName(block, settings.nearName);
    putName(block, settings.farName);
    return block;
}

FilterSettings decodeBinaryBlock(const std::vector<char> &block) {
    if (block.size() != BINARY_BYTES)
        throw HostError("a binary settings block has " + std::to_string(BINARY_BYTES) +
                        " bytes, not " + std::to_string(block.size()));
    FilterSettings settings;
    // The two name fields follow the numbers back to back, in the order encodeBinaryBlock writes
    // them.
    constexpr size_t names = SETTINGS_NUMBER_COUNT * NUMBER_BYTES;
    settings.version = truncateToInt32(numberAt(block, 0));
    settings.focusArea = static_cast<double>(numberAt(block, NUMBER_BYTES));
    settings.blurAmount = truncateToInt32(numberAt(block, 2 * NUMBER_BYTES));
    settings.nearName = nameAt(block, names);
    settings.farName = nameAt(block, names + NAME_BYTES);
    return settings;
}

std::string settingsFileBytes(const FilterHost &host, void *instance, int32_t mode) {
    std::vector<std::vector<char>> writes;
    const std::vector<char> bytes = saveToMemory(host, instance, mode, &writes);
    if (mode == IO_BINARY)
        return std::string(bytes.begin(), bytes.end());
    return encodeTextLines(writes);
}

SettingsFileContents readSettingsFile(const std::string &path) {
    const std::string bytes = readBoundedFile(path);
    const bool hasZeroByte = bytes.find('\0') != std::string::npos;
    SettingsFileContents contents;
    // Size alone cannot decide, since a text file may happen to be as long as a block; the zero
    // byte tells them apart.
    if (bytes.size() == BINARY_BYTES && hasZeroByte) {
        contents.mode = IO_BINARY;
        contents.block.assign(bytes.begin(), bytes.end());
        return contents;
    }
    if (hasZeroByte)
        throw HostError(path + " is not a settings file: neither a " +
                        std::to_string(BINARY_BYTES) + "-byte binary block nor text");
    // Decoding errors know nothing of the file, so they are caught and thrown again with its path.
    try {
        contents.values = decodeTextLines(bytes);
    } catch (const HostError &error) {
        throw HostError(path + " is not a valid text settings file: " + error.what());
    }
    if (contents.values.size() != SETTINGS_VALUE_COUNT)
        throw HostError(path + " is not a valid text settings file: it holds " +
                        std::to_string(contents.values.size()) + " values, not 5");
    contents.mode = IO_TEXT;
    return contents;
}

MemorySettingsReader settingsContentsReader(const SettingsFileContents &contents) {
    return contents.mode == IO_BINARY ? MemorySettingsReader::overStream(IO_BINARY, contents.block)
                                      : MemorySettingsReader::overTextValues(contents.values);
}

MemorySettingsReader settingsFileReader(const std::string &path) {
    return settingsContentsReader(readSettingsFile(path));
}

void loadSettingsContents(const FilterHost &host, void *instance,
                          const SettingsFileContents &contents) {
    MemorySettingsReader reader = settingsContentsReader(contents);
    loadFrom(host, instance, reader);
}

void loadSettingsFile(const FilterHost &host, void *instance, const std::string &path) {
    MemorySettingsReader reader = settingsFileReader(path);
    loadFrom(host, instance, reader);
}

FilterSettings readInstanceSettings(const FilterHost &host, void *instance) {
    // Binary mode is required here: decodeBinaryBlock throws unless the module wrote exactly one
    // whole block.
    return decodeBinaryBlock(saveToMemory(host, instance, IO_BINARY, nullptr));
}

void applySettings(const FilterHost &host, void *instance, const FilterSettings &settings) {
    MemorySettingsReader reader =
        MemorySettingsReader::overStream(IO_BINARY, encodeBinaryBlock(settings));
    loadFrom(host, instance, reader);
}

} // namespace harness
