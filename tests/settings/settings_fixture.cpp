/*
 * Builds expected blocks byte by byte and runs the module's save and load on the fixture's
 * instance. Numbers are handled as bit patterns, so a test can ask for an exact NaN or infinity,
 * and a block is three big-endian numbers followed by two padded names. Saving and loading both
 * make the fixture's services current for the length of the handler call and expect the result 0.
 */
#include "settings_fixture.h"

#include <cstring>

namespace settings_tests {

uint32_t bitsOf(float value) {
    uint32_t bits;
    // Copies the representation instead of converting the value, so 1.0f gives 0x3F800000 and
    // -0.0f stays distinct from 0.0f.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::vector<char> bigEndian(uint32_t bits) {
    // Shifting gives the same order on any host: 0x3F800000 becomes 3F 80 00 00.
    return {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
            static_cast<char>(bits >> 8), static_cast<char>(bits)};
}

std::vector<char> nameField(const std::string &name) {
    std::vector<char> field(name.begin(), name.end());
    // A name of 256 bytes gets no zero byte, and a longer one would be cut.
    field.resize(NAME_FIELD_SIZE, '\0');
    return field;
}

std::vector<char> binaryBlock(uint32_t version, uint32_t focusArea, uint32_t blurAmount,
                              const std::string &nearName, const std::string &farName) {
    std::vector<char> block;
    for (uint32_t number : {version, focusArea, blurAmount}) {
        const std::vector<char> four = bigEndian(number);
        block.insert(block.end(), four.begin(), four.end());
    }
    for (const std::string &name : {nearName, farName}) {
        const std::vector<char> field = nameField(name);
        block.insert(block.end(), field.begin(), field.end());
    }
    return block;
}

std::vector<char> bytes(const std::string &text) {
    return {text.begin(), text.end()};
}

std::string text(const std::vector<char> &bytes) {
    return {bytes.begin(), bytes.end()};
}

void SettingsTest::setName(char (&field)[NAME_FIELD_SIZE], const std::string &name) {
    // On failure this returns from setName only; the calling test goes on with the field
    // unchanged.
    ASSERT_LE(name.size(), static_cast<size_t>(NAME_FIELD_SIZE));
    // Clears what a longer earlier name left behind the new one.
    std::memset(field, 0, NAME_FIELD_SIZE);
    std::memcpy(field, name.data(), name.size());
}

void SettingsTest::markItems() {
    settings().nearItem = NEAR_ITEM_MARK;
    settings().farItem = FAR_ITEM_MARK;
}

void SettingsTest::expectItemsMarked() {
    EXPECT_EQ(settings().nearItem, NEAR_ITEM_MARK);
    EXPECT_EQ(settings().farItem, FAR_ITEM_MARK);
}

harness::MemorySettingsWriter SettingsTest::save(int32_t mode) {
    harness::MemorySettingsWriter writer(mode);
    // Has to be in place before the handler runs and lasts until the function returns.
    harness::ScopedCurrentHost scope(fixture.services);
    EXPECT_EQ(fixture.host.handler().saveInstance(instance.get(), writer.record()), 0);
    EXPECT_EQ(writer.badWrites(), 0);
    return writer;
}

void SettingsTest::load(harness::MemorySettingsReader &reader) {
    harness::ScopedCurrentHost scope(fixture.services);
    EXPECT_EQ(fixture.host.handler().loadInstance(instance.get(), reader.record()), 0);
}

} // namespace settings_tests
