// The host's settings streams over memory: a writer that keeps every write
// call apart and readers that serve a byte stream, scripted chunks or text
// values; and the line form of text values in a settings file.
#ifndef LENSMIST_HARNESS_MEMORY_SETTINGS_STREAMS_H
#define LENSMIST_HARNESS_MEMORY_SETTINGS_STREAMS_H

#include "host/settings_streams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

// Collects what the module writes, one entry per writeBytes call with exactly
// the bytes and count of that call.
class MemorySettingsWriter {
public:
    explicit MemorySettingsWriter(int32_t mode);

    // The record to hand to saveInstance; valid while this writer lives.
    const SettingsWriter *record();

    const std::vector<std::vector<char>> &writes() const { return writes_; }
    std::vector<int32_t> counts() const;
    std::vector<char> joined() const;
    // Calls with a negative count, or with no buffer for a positive one.
    int badWrites() const { return badWrites_; }

private:
    static int32_t writeBytes(void *data, const char *buffer, int32_t count);

    SettingsWriter record_{};
    std::vector<std::vector<char>> writes_;
    int badWrites_ = 0;
};

// Answers the module's readBytes calls from memory, in one of three ways.
class MemorySettingsReader {
public:
    // A stream of bytes: each read takes up to the size offered of the bytes
    // not yet read; at the end reads deliver nothing.
    static MemorySettingsReader overStream(int32_t mode, std::vector<char> bytes);
    // One scripted chunk per read, its bytes as they are, cut to the size
    // offered; reads after the last chunk deliver nothing.
    static MemorySettingsReader overChunks(int32_t mode, std::vector<std::vector<char>> chunks);
    // Text mode as a host serves it: one value per read, ended with a zero
    // byte within the size offered (a longer value is cut to fit).
    static MemorySettingsReader overTextValues(std::vector<std::string> values);

    // The record to hand to loadInstance; valid while this reader lives.
    const SettingsReader *record();

    // The size the module offered in each read call.
    const std::vector<int32_t> &offeredSizes() const { return offeredSizes_; }
    // Bytes delivered by each read call.
    const std::vector<int32_t> &deliveredCounts() const { return deliveredCounts_; }

private:
    enum class Delivery { Stream, Chunks, TextValues };
    MemorySettingsReader(int32_t mode, Delivery delivery, std::vector<std::vector<char>> parts);
    static int32_t readBytes(void *data, char *buffer, int32_t size);
    int32_t serve(char *buffer, int32_t size);

    SettingsReader record_{};
    Delivery delivery_;
    std::vector<std::vector<char>> parts_;
    size_t nextPart_ = 0;
    size_t streamOffset_ = 0;
    std::vector<int32_t> offeredSizes_;
    std::vector<int32_t> deliveredCounts_;
};

// A text value, as a write call carries it: its bytes and the zero byte.
std::vector<char> textValue(const std::string &text);

// Text values as the lines of a settings file: each write's bytes without its
// final zero byte, one value per line, with \\ for a backslash, \n for a line
// feed, \r for a carriage return and \0 for a zero byte. Throws HostError for
// a write that does not end with its zero byte.
std::string encodeTextLines(const std::vector<std::vector<char>> &writes);

// The values of such lines; a raw carriage return ending a line is dropped,
// and a final line needs no line feed. Throws HostError for an unknown escape.
std::vector<std::string> decodeTextLines(const std::string &text);

} // namespace harness

#endif
