// Blocks no module of ours wrote: text without its zero byte, names that fill
// their whole field, short and empty reads, and host records with parts
// missing. Each has a defined result, and nothing is read or written outside
// a buffer (the sanitizer build checks the latter).
#include "settings_fixture.h"

#include "harness/settings_file.h"

#include <cmath>
#include <cstring>

using harness::MemorySettingsReader;
using namespace settings_tests;

namespace {

constexpr uint32_t ONE = 0x3F800000u;

std::vector<char> repeated(size_t count, char c) {
    return std::vector<char>(count, c);
}

} // namespace

class HostileBlock : public SettingsTest {};

TEST_F(HostileBlock, TextNumbersWithoutAZeroByteAreReadWithinTheirFiftyBytes) {
    std::vector<char> spacesAfterNumber = bytes(" 2.5");
    spacesAfterNumber.resize(50, ' ');
    // The only digit sits in the fiftieth byte, so a reader that kept the last byte for a
    // terminator would find nothing but spaces and give 0 instead of 7.
    std::vector<char> numberUpToTheEnd = repeated(49, ' ');
    numberUpToTheEnd.push_back('7');
    MemorySettingsReader reader = MemorySettingsReader::overChunks(
        IO_TEXT, {repeated(50, '1'), spacesAfterNumber, numberUpToTheEnd, bytes("N"), bytes("F")});
    load(reader);
    EXPECT_EQ(settings().version, 1); // fifty ones: infinity, whose low byte is not 1
    // The version is the only read made: once it is refused, the other four chunks are not asked
    // for. Fifty ones are about 1.1e49, beyond the largest single, about 3.4e38.
    EXPECT_EQ(reader.offeredSizes().size(), 1u);

    MemorySettingsReader second =
        MemorySettingsReader::overChunks(IO_TEXT, {bytes("1"), spacesAfterNumber, numberUpToTheEnd,
                                                   repeated(300, 'n'), repeated(256, 'f')});
    load(second);
    // The 300-byte name is cut to the 256 of its field, and the 44 bytes left over do not turn up
    // in the next read, which delivers its own 256.
    EXPECT_EQ(second.deliveredCounts(), (std::vector<int32_t>{1, 50, 50, 256, 256}));
    EXPECT_EQ(settings().focusArea, 2.5);
    EXPECT_EQ(settings().blurAmount, 7);
}

TEST_F(HostileBlock, TextNumbersAreReadUpToTheirFirstZeroByteOnly) {
    // The buffer holds " 4", a zero byte and then 999, like the remains of a longer number. Only
    // what stands before the zero counts.
    std::vector<char> stale = bytes(" 4");
    stale.push_back('\0');
    stale.insert(stale.end(), {'9', '9', '9'});
    MemorySettingsReader reader = MemorySettingsReader::overChunks(
        IO_TEXT, {harness::textValue("1"), stale, harness::textValue("5"), {}, {}});
    load(reader);
    EXPECT_EQ(settings().focusArea, 4.0);
    EXPECT_EQ(settings().blurAmount, 5);
}

TEST_F(HostileBlock, ANameFillingItsWholeFieldStaysWithinItWhenSavedAgain) {
    const std::string full(256, 'A');
    MemorySettingsReader reader = MemorySettingsReader::overStream(
        IO_BINARY, binaryBlock(ONE, 0, 0x40400000u, full, std::string(256, '\xFF')));
    load(reader);
    // The bytes arrive as they are: no zero byte anywhere in either field.
    EXPECT_EQ(std::memchr(settings().nearName, '\0', NAME_FIELD_SIZE), nullptr);
    // memchr with the field's size is used because a string function would run on past a field
    // that has no zero byte.
    EXPECT_EQ(std::memchr(settings().farName, '\0', NAME_FIELD_SIZE), nullptr);

    const std::vector<std::vector<char>> binary = save(IO_BINARY).writes();
    ASSERT_EQ(binary.size(), 5u);
    // All 256 bytes load, but a save writes 254 of them, which leaves room for the zero byte that
    // the field itself lacks.
    EXPECT_EQ(binary[3], nameField(std::string(254, 'A')));
    EXPECT_EQ(binary[4], nameField(std::string(254, '\xFF')));

    const std::vector<std::vector<char>> text = save(IO_TEXT).writes();
    ASSERT_EQ(text.size(), 5u);
    EXPECT_EQ(text[3], harness::textValue(std::string(254, 'A')));
    EXPECT_EQ(text[4], harness::textValue(std::string(254, '\xFF')));

    const harness::FilterSettings seen =
        harness::readInstanceSettings(fixture.host, instance.get());
    EXPECT_EQ(seen.nearName, std::string(254, 'A'));
}

TEST_F(HostileBlock, ShortBinaryReadsCountTheMissingBytesAsZero) {
    // Two bytes of the version: 3F 80 00 00 is 1.0, so the rest is read, from
    // a stream that is now empty.
    setName(settings().nearName, "kept near");
    markItems();
    MemorySettingsReader reader = MemorySettingsReader::overStream(IO_BINARY, bytes("\x3F\x80"));
    load(reader);
    // A short version does not end the load: the four reads after it are still made and each gets
    // nothing. The numbers then become zero, while a name keeps its bytes.
    EXPECT_EQ(reader.deliveredCounts(), (std::vector<int32_t>{2, 0, 0, 0, 0}));
    EXPECT_EQ(settings().version, 1);
    EXPECT_EQ(settings().focusArea, 0.0);
    EXPECT_EQ(settings().blurAmount, 0);
    EXPECT_STREQ(settings().nearName, "kept near"); // an empty read leaves the field alone
    expectItemsMarked();

    // Three bytes of the focus area, then the stream ends.
    std::vector<char> block = bigEndian(ONE);
    // With the missing byte taken as zero these make 0x40200000: exponent field 128 and fraction
    // 0.25, so 1.25 * 2 = 2.5.
    block.insert(block.end(), {'\x40', '\x20', '\x00'});
    MemorySettingsReader partial = MemorySettingsReader::overStream(IO_BINARY, block);
    load(partial);
    EXPECT_EQ(settings().focusArea, 2.5);
}

TEST_F(HostileBlock, AnEmptyStreamLeavesTheInstanceAsItWas) {
    settings().focusArea = 3.25;
    settings().blurAmount = 12;
    setName(settings().farName, "far");
    markItems();
    // A copy of the whole instance, byte for byte, so a change to a field the test does not name
    // is caught too.
    std::vector<char> before(sizeof(DepthBlurInstance));
    std::memcpy(before.data(), instance.get(), before.size());
    for (int32_t mode : {IO_BINARY, IO_TEXT}) {
        MemorySettingsReader reader = MemorySettingsReader::overChunks(mode, {});
        load(reader);
        // Nothing at all for the version stops the load after one read, unlike the two bytes that
        // suffice in the test above.
        EXPECT_EQ(reader.offeredSizes().size(), 1u);
        EXPECT_EQ(std::memcmp(before.data(), instance.get(), before.size()), 0);
    }
}

TEST_F(HostileBlock, EmptyTextReadsGiveZeroAndKeepTheNames) {
    setName(settings().nearName, "near");
    // The version must be present here, or the load would stop before it reached the empty values.
    MemorySettingsReader reader =
        MemorySettingsReader::overChunks(IO_TEXT, {harness::textValue("1"), {}, {}, {}, {}});
    load(reader);
    EXPECT_EQ(settings().focusArea, 0.0);
    EXPECT_EQ(settings().blurAmount, 0);
    EXPECT_STREQ(settings().nearName, "near");
}

TEST_F(HostileBlock, NaNAndInfinitiesInTheFocusAreaAreStoredAndSavedBack) {
    struct Case {
        uint32_t loaded;
        uint32_t savedBinary;
        const char *savedText;
    };
    // Both NaNs lose their payload and keep their sign: 0x7F800001 comes back as 0x7FC00000 and
    // 0xFFFFFFFF as 0xFFC00000.
    const Case cases[] = {{0x7F800000u, 0x7F800000u, " inf"},
                          {0xFF800000u, 0xFF800000u, " -inf"},
                          {0x7F800001u, 0x7FC00000u, " nan"}, // any NaN is saved quiet
                          {0xFFFFFFFFu, 0xFFC00000u, " -nan"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.loaded);
        MemorySettingsReader reader =
            MemorySettingsReader::overStream(IO_BINARY, binaryBlock(ONE, c.loaded, 0, "", ""));
        load(reader);
        EXPECT_EQ(save(IO_BINARY).writes().at(1), bigEndian(c.savedBinary));
        EXPECT_EQ(save(IO_TEXT).writes().at(1), harness::textValue(c.savedText));
    }
}

TEST_F(HostileBlock, MissingHostRecordsAndFunctionsMoveNothing) {
    settings().blurAmount = 21;
    markItems();
    std::vector<char> before(sizeof(DepthBlurInstance));
    std::memcpy(before.data(), instance.get(), before.size());
    const ImageFilterHandler &handler = fixture.host.handler();

    // A record is there but its function is null, so there is nothing to call. The handler still
    // returns 0, the same result as for a completed load.
    SettingsReader noFunction{IO_BINARY, nullptr, nullptr};
    EXPECT_EQ(handler.loadInstance(instance.get(), &noFunction), 0);
    noFunction.mode = IO_TEXT;
    EXPECT_EQ(handler.loadInstance(instance.get(), &noFunction), 0);
    EXPECT_EQ(handler.loadInstance(instance.get(), nullptr), 0);
    EXPECT_EQ(std::memcmp(before.data(), instance.get(), before.size()), 0);

    SettingsWriter noWriter{IO_TEXT, nullptr, nullptr};
    EXPECT_EQ(handler.saveInstance(instance.get(), &noWriter), 0);
    noWriter.mode = IO_BINARY;
    EXPECT_EQ(handler.saveInstance(instance.get(), &noWriter), 0);
    EXPECT_EQ(handler.saveInstance(instance.get(), nullptr), 0);
    // Saving must not alter the instance either; the copy taken before the loads still serves, as
    // they left it unchanged.
    EXPECT_EQ(std::memcmp(before.data(), instance.get(), before.size()), 0);
}
