// The settings block in the host's settings streams (host/settings_block.h):
// three single-precision numbers (version, focus area, blur amount) and two
// names, one value per read or write call. Binary mode: big-endian IEEE 754
// numbers and names padded to a fixed size. Text mode: each value as
// zero-terminated text.
#ifndef LENSMIST_INSTANCE_SETTINGS_PERSISTENCE_H
#define LENSMIST_INSTANCE_SETTINGS_PERSISTENCE_H

#include "host/settings_streams.h"
#include "instance/depth_blur_instance.h"

#include <cstdint>

// Both always return 0; the results of the host's calls are not examined.
int32_t loadInstance(DepthBlurInstance &instance, const SettingsReader *reader);
int32_t saveInstance(const DepthBlurInstance &instance, const SettingsWriter *writer);

// One number: 4 bytes, most significant first, or its " %f" text with the zero
// byte. Returns the result of writeBytes.
int32_t writeFloatValue(const SettingsWriter *writer, float value);

// One number from its binary bytes or from a text of at most NUMBER_TEXT_SIZE bytes.
// Bytes a read does not deliver count as zero bytes, so an empty read gives
// 0.0, and text that holds no number gives 0.0 too.
float readFloatValue(const SettingsReader *reader);

// One name of at most SETTINGS_NAME_LONGEST characters: the whole field
// padded with zero bytes, or its text with the zero byte. Reads no more than
// that many bytes of the field, which therefore needs no zero byte. Returns
// the result of writeBytes.
int32_t writeNameValue(const SettingsWriter *writer, const char (&name)[NAME_FIELD_SIZE]);

// Reads up to the field's size straight into the name field, in either mode; returns
// the result of readBytes. The field may then hold no zero byte: its users
// keep within its NAME_FIELD_SIZE bytes.
int32_t readNameValue(const SettingsReader *reader, char (&field)[NAME_FIELD_SIZE]);

// Reverses the bytes of each of `count` consecutive 4-byte words in place.
void swapWordBytes(void *words, uint32_t count);

#endif
