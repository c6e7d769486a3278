/*
 * Keeps a module's saved settings in memory and plays them back. The writer stores each write as a
 * separate entry, so the sizes and boundaries the module chose can be inspected. The reader hands
 * data back in one of three ways: as a continuous stream, as one chunk per call, or as one
 * zero-terminated text value per call. Both pass their own address through the record's data field
 * to a static callback. Two further functions turn text writes into escaped lines and back.
 */
#include "memory_settings_streams.h"

#include "host_error.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace harness {

MemorySettingsWriter::MemorySettingsWriter(int32_t mode) {
    record_.mode = mode;
    record_.writeBytes = &MemorySettingsWriter::writeBytes;
}

const SettingsWriter *MemorySettingsWriter::record() {
    // Set at each call so that the record names the writer at its present address, which must stay
    // valid while the module uses the record.
    record_.data = this;
    return &record_;
}

std::vector<int32_t> MemorySettingsWriter::counts() const {
    std::vector<int32_t> result;
    for (const std::vector<char> &write : writes_)
        result.push_back(static_cast<int32_t>(write.size()));
    return result;
}

std::vector<char> MemorySettingsWriter::joined() const {
    std::vector<char> result;
    for (const std::vector<char> &write : writes_)
        result.insert(result.end(), write.begin(), write.end());
    return result;
}

int32_t MemorySettingsWriter::writeBytes(void *data, const char *buffer, int32_t count) {
    auto *writer = static_cast<MemorySettingsWriter *>(data);
    if (count < 0 || (count > 0 && buffer == nullptr)) {
        ++writer->badWrites_;
        // The refused write still leaves an entry, so counts() shows a 0 in its place; badWrites_
        // tells it apart from a valid write of no bytes.
        writer->writes_.emplace_back();
        return 0;
    }
    writer->writes_.emplace_back(buffer, buffer + count);
    return count;
}

MemorySettingsReader::MemorySettingsReader(int32_t mode, Delivery delivery,
                                           std::vector<std::vector<char>> parts)
    : delivery_(delivery), parts_(std::move(parts)) {
    record_.mode = mode;
    record_.readBytes = &MemorySettingsReader::readBytes;
}

MemorySettingsReader MemorySettingsReader::overStream(int32_t mode, std::vector<char> bytes) {
    std::vector<std::vector<char>> parts;
    parts.push_back(std::move(bytes));
    return MemorySettingsReader(mode, Delivery::Stream, std::move(parts));
}

MemorySettingsReader MemorySettingsReader::overChunks(int32_t mode,
                                                      std::vector<std::vector<char>> chunks) {
    return MemorySettingsReader(mode, Delivery::Chunks, std::move(chunks));
}

MemorySettingsReader MemorySettingsReader::overTextValues(std::vector<std::string> values) {
    std::vector<std::vector<char>> parts;
    for (const std::string &value : values)
        parts.emplace_back(value.begin(), value.end());
    return MemorySettingsReader(IO_TEXT, Delivery::TextValues, std::move(parts));
}

const SettingsReader *MemorySettingsReader::record() {
    // Filled in here and not in the constructor, because the factories return the reader by value
    // and its final address may differ from the one it was built at.
    record_.data = this;
    return &record_;
}

int32_t MemorySettingsReader::readBytes(void *data, char *buffer, int32_t size) {
    auto *reader = static_cast<MemorySettingsReader *>(data);
    // Refused calls are recorded too, with 0 delivered, so the same index in both lists describes
    // the same call.
    reader->offeredSizes_.push_back(size);
    const int32_t delivered = size > 0 && buffer != nullptr ? reader->serve(buffer, size) : 0;
    reader->deliveredCounts_.push_back(delivered);
    return delivered;
}

int32_t MemorySettingsReader::serve(char *buffer, int32_t size) {
    const size_t room = static_cast<size_t>(size);
    if (delivery_ == Delivery::Stream) {
        const std::vector<char> &bytes = parts_.front();
        // The offset grows only by what was delivered, so it never passes the end and the
        // subtraction cannot wrap. Ten bytes read with room for 4 arrive as 4, 4, 2 and then 0.
        const size_t count = std::min(room, bytes.size() - streamOffset_);
        if (count > 0)
            std::memcpy(buffer, bytes.data() + streamOffset_, count);
        streamOffset_ += count;
        return static_cast<int32_t>(count);
    }
    if (nextPart_ >= parts_.size())
        return 0;
    // The part is used up by this call even if it does not fit. A 10-byte chunk read with room for
    // 4 delivers 4 bytes, and the next call starts on the following chunk.
    const std::vector<char> &part = parts_[nextPart_++];
    if (delivery_ == Delivery::Chunks) {
        const size_t count = std::min(room, part.size());
        if (count > 0)
            std::memcpy(buffer, part.data(), count);
        return static_cast<int32_t>(count);
    }
    // One byte is reserved for the terminator; readBytes lets only positive sizes through, so room
    // - 1 cannot wrap. With room for 4, "abcdef" is cut to "abc" and the call returns 4.
    const size_t length = std::min(room - 1, part.size());
    if (length > 0)
        std::memcpy(buffer, part.data(), length);
    buffer[length] = '\0';
    // The terminator is counted, so an empty value returns 1 and stays distinct from the 0 that
    // means no values are left.
    return static_cast<int32_t>(length + 1);
}

std::vector<char> textValue(const std::string &text) {
    std::vector<char> bytes(text.begin(), text.end());
    bytes.push_back('\0');
    return bytes;
}

// Writes one line per value. Line breaks inside a value are escaped so that they cannot split it,
// and backslashes are escaped so that a literal backslash followed by n does not decode as a line
// break.
std::string encodeTextLines(const std::vector<std::vector<char>> &writes) {
    std::string text;
    for (const std::vector<char> &write : writes) {
        if (write.empty() || write.back() != '\0')
            throw HostError("a text value was written without its terminating zero byte");
        // Stops before the terminating zero; zeros earlier in the value are kept as escapes.
        for (size_t i = 0; i + 1 < write.size(); ++i) {
            switch (write[i]) {
            case '\\':
                text += "\\\\";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\0':
                text += "\\0";
                break;
            default:
                text += write[i];
            }
        }
        text += '\n';
    }
    return text;
}

// Reverses encodeTextLines, giving values without their terminator. A blank line is an empty
// value, while a final line break adds nothing: "a", a blank line and "b" give three values.
std::vector<std::string> decodeTextLines(const std::string &text) {
    std::vector<std::string> values;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        size_t contentEnd = lineEnd;
        // Accepts lines that end in CR LF. No data from encodeTextLines is lost, since it writes a
        // value's own carriage return as an escape.
        if (contentEnd > lineStart && text[contentEnd - 1] == '\r')
            --contentEnd;
        std::string value;
        for (size_t i = lineStart; i < contentEnd; ++i) {
            if (text[i] != '\\') {
                value += text[i];
                continue;
            }
            // Steps onto the character after the backslash and checks against the content's end,
            // so an escape cannot reach into the next line. Each finished line has added one
            // value, which makes values.size() + 1 the current line number.
            if (++i == contentEnd)
                throw HostError("line " + std::to_string(values.size() + 1) +
                                " ends inside an escape");
            switch (text[i]) {
            case '\\':
                value += '\\';
                break;
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case '0':
                value += '\0';
                break;
            default:
                throw HostError("line " + std::to_string(values.size() + 1) +
                                " holds an unknown escape \\" + std::string(1, text[i]));
            }
        }
        values.push_back(std::move(value));
        lineStart = lineEnd + 1;
    }
    return values;
}

} // namespace harness
