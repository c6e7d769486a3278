// A host with one fresh instance, and the byte-level helpers the settings
// tests share.
#ifndef LENSMIST_TESTS_SETTINGS_SETTINGS_FIXTURE_H
#define LENSMIST_TESTS_SETTINGS_SETTINGS_FIXTURE_H

#include "harness/memory_settings_streams.h"
#include "instance/depth_blur_instance.h"
#include "support/test_module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace settings_tests {

uint32_t bitsOf(float value);
float floatFromBits(uint32_t bits);

// The four bytes of a single-precision value, most significant first.
std::vector<char> bigEndian(uint32_t bits);

// A 256-byte name field: the name's bytes (at most 256), then zero bytes.
std::vector<char> nameField(const std::string &name);

// A binary block from the bit patterns of its numbers and its two name fields.
std::vector<char> binaryBlock(uint32_t version, uint32_t focusArea, uint32_t blurAmount,
                              const std::string &nearName, const std::string &farName);

std::vector<char> bytes(const std::string &text);
std::string text(const std::vector<char> &bytes);

// Item ids no load may change.
constexpr ItemId NEAR_ITEM_MARK = 0x10000011u;
constexpr ItemId FAR_ITEM_MARK = 0x10000022u;

class SettingsTest : public ::testing::Test {
protected:
    testing_support::HostFixture fixture;
    harness::FilterInstance instance = fixture.host.createInstance();

    DepthBlurInstance &settings() { return *static_cast<DepthBlurInstance *>(instance.get()); }
    void setName(char (&field)[NAME_FIELD_SIZE], const std::string &name);
    void markItems();
    void expectItemsMarked();

    // saveInstance into a fresh writer; the result must be 0.
    harness::MemorySettingsWriter save(int32_t mode);
    // loadInstance from the reader; the result must be 0.
    void load(harness::MemorySettingsReader &reader);
};

} // namespace settings_tests

#endif
