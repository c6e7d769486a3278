/*
 * Turns an instance into a sequence of stream values and back. Nothing in the stream labels a
 * value, so saveInstance and loadInstance must keep the same order. The value helpers choose
 * binary or text from the stream's mode; a null reader or writer falls through to the text path,
 * where the transfer helpers move nothing and return 0.
 */
#include "settings_persistence.h"

#include "number_text/number_conversions.h"
#include "number_text/number_text.h"
#include "platform/platform.h"

#include <cstring>

static_assert(sizeof(float) == SETTINGS_NUMBER_BYTES,
              "the streams carry IEEE 754 single precision");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "swapping a word's bytes makes it big-endian only on a little-endian machine");

namespace {

constexpr int32_t NAME_COPY_COUNT = SETTINGS_NAME_LONGEST + 1; // with its zero byte

// A record or function the host left out moves nothing.
int32_t writeTo(const SettingsWriter *writer, const char *bytes, int32_t count) {
    if (writer == nullptr || writer->writeBytes == nullptr)
        return 0;
    return writer->writeBytes(writer->data, bytes, count);
}

int32_t readFrom(const SettingsReader *reader, char *buffer, int32_t size) {
    if (reader == nullptr || reader->readBytes == nullptr)
        return 0;
    return reader->readBytes(reader->data, buffer, size);
}

bool isBinary(int32_t mode) {
    return mode == IO_BINARY;
}

} // namespace

// The swap is its own inverse, so reading and writing share it. It works byte by byte and needs no
// alignment.
void swapWordBytes(void *words, uint32_t count) {
    auto *bytes = static_cast<unsigned char *>(words);
    for (uint32_t i = 0; i < count; ++i, bytes += 4) {
        unsigned char b = bytes[0];
        bytes[0] = bytes[3];
        bytes[3] = b;
        b = bytes[1];
        bytes[1] = bytes[2];
        bytes[2] = b;
    }
}

int32_t writeFloatValue(const SettingsWriter *writer, float value) {
    if (writer != nullptr && isBinary(writer->mode)) {
        char bytes[SETTINGS_NUMBER_BYTES];
        std::memcpy(bytes, &value, sizeof bytes);
        // For example, 1.0 is 0x3F800000: it lies in memory as 00 00 80 3F and leaves as 3F 80 00
        // 00.
        swapWordBytes(bytes, 1);
        return writeTo(writer, bytes, sizeof bytes);
    }
    char text[NUMBER_TEXT_SIZE];
    formatNumberText(value, text);
    return writeTo(writer, text, platform::textLength(text) + 1);
}

float readFloatValue(const SettingsReader *reader) {
    if (reader != nullptr && isBinary(reader->mode)) {
        // With the zero fill, a read that delivers only 3F 80 still gives 1.0.
        char bytes[SETTINGS_NUMBER_BYTES] = {};
        readFrom(reader, bytes, sizeof bytes);
        swapWordBytes(bytes, 1);
        float value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    char text[NUMBER_TEXT_SIZE] = {};
    readFrom(reader, text, sizeof text);
    return parseNumberText(text);
}

int32_t writeNameValue(const SettingsWriter *writer, const char (&name)[NAME_FIELD_SIZE]) {
    char buffer[NAME_FIELD_SIZE];
    // Binary mode sends the whole buffer, so the bytes behind the name must be set; otherwise
    // leftover stack contents would reach the stream.
    std::memset(buffer, 0, sizeof buffer);
    // The count of 255 includes the zero byte, so a field with 256 characters and no zero byte is
    // cut to 254.
    platform::copyBounded(buffer, name, NAME_COPY_COUNT);
    if (writer != nullptr && isBinary(writer->mode))
        return writeTo(writer, buffer, sizeof buffer);
    return writeTo(writer, buffer, platform::textLength(buffer) + 1);
}

int32_t readNameValue(const SettingsReader *reader, char (&field)[NAME_FIELD_SIZE]) {
    return readFrom(reader, field, NAME_FIELD_SIZE);
}

int32_t saveInstance(const DepthBlurInstance &settings, const SettingsWriter *writer) {
    writeFloatValue(writer, static_cast<float>(static_cast<int32_t>(settings.version)));
    writeFloatValue(writer, nearestSingle(settings.focusArea));
    // A float holds integers exactly only up to 2^24, so a blur amount of 16777217 is stored as
    // 16777216.
    writeFloatValue(writer, static_cast<float>(settings.blurAmount));
    writeNameValue(writer, settings.nearName);
    writeNameValue(writer, settings.farName);
    return 0;
}

int32_t loadInstance(DepthBlurInstance &settings, const SettingsReader *reader) {
    // Truncation and the low byte decide together: 1.9 and 257.0 both count as version 1. An empty
    // read gives 0 and takes the early return, which keeps the other settings.
    settings.version = lowByte(truncateToInt32(readFloatValue(reader)));
    if (settings.version != INSTANCE_VERSION) {
        // A layout this module does not know: the rest stays unread and unchanged.
        settings.version = INSTANCE_VERSION;
        return 0;
    }
    settings.focusArea = static_cast<double>(readFloatValue(reader));
    settings.blurAmount = truncateToInt32(readFloatValue(reader));
    // The names replace the old ones in place, but nearItem and farItem are not in the stream and
    // keep their previous values.
    readNameValue(reader, settings.nearName);
    readNameValue(reader, settings.farName);
    return 0;
}
