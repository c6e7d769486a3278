// The 524-byte binary block: its layout, the conversions of its numbers and
// the version test on loading.
#include "golden_blocks.h"
#include "settings_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>

using harness::MemorySettingsReader;
using namespace settings_tests;

namespace {

// Builds the full block from the shorter sample: 12 bytes of numbers and a 16-byte near name,
// zeros up to 12 + 256 = 268, then the far name and zeros up to 12 + 2 * 256 = 524.
std::vector<char> goldenSampleBlock() {
    std::vector<char> block(SAMPLE_BINARY, SAMPLE_BINARY + 12 + 16);
    block.resize(12 + 256, '\0');
    block.insert(block.end(), SAMPLE_BINARY + 12 + 16, SAMPLE_BINARY + sizeof SAMPLE_BINARY);
    block.resize(524, '\0');
    return block;
}

// The bits of 1.0 in single precision, the version with which the rest of a block is read.
constexpr uint32_t ONE = 0x3F800000u;

} // namespace

class BinaryBlock : public SettingsTest {};

TEST_F(BinaryBlock, NewInstanceWritesTheDefaultBlockInFiveCalls) {
    const harness::MemorySettingsWriter writer = save(IO_BINARY);
    // Three numbers of four bytes and two name fields of 256 make the 524 bytes. Both names are
    // empty by default, so all after the first 12 bytes is zero.
    EXPECT_EQ(writer.counts(), (std::vector<int32_t>{4, 4, 4, 256, 256}));
    std::vector<char> expected(DEFAULT_BINARY_NUMBERS, DEFAULT_BINARY_NUMBERS + 12);
    expected.resize(524, '\0');
    EXPECT_EQ(writer.joined(), expected);
}

TEST_F(BinaryBlock, SampleSettingsGiveTheGoldenBytesAndComeBack) {
    settings().focusArea = SAMPLE_FOCUS_AREA;
    settings().blurAmount = SAMPLE_BLUR_AMOUNT;
    setName(settings().nearName, SAMPLE_NEAR_NAME);
    setName(settings().farName, SAMPLE_FAR_NAME);
    const std::vector<char> block = save(IO_BINARY).joined();
    EXPECT_EQ(block, goldenSampleBlock());

    harness::FilterInstance fresh = fixture.host.createInstance();
    // The block is loaded into a new instance, so the values checked below cannot be left over
    // from the saving one. The old instance lives on in `fresh` until the test ends.
    std::swap(instance, fresh);
    // Item ids are not part of the block. They are marked before loading so that expectItemsMarked
    // can show that the load left them alone.
    markItems();
    MemorySettingsReader reader = MemorySettingsReader::overStream(IO_BINARY, block);
    load(reader);
    EXPECT_EQ(reader.offeredSizes(), (std::vector<int32_t>{4, 4, 4, 256, 256}));
    EXPECT_EQ(settings().version, 1);
    // The focus area was narrowed to single precision on the way, so the loaded value has a
    // constant of its own.
    EXPECT_EQ(settings().focusArea, SAMPLE_FOCUS_AREA_LOADED);
    EXPECT_EQ(settings().blurAmount, SAMPLE_BLUR_AMOUNT);
    EXPECT_STREQ(settings().nearName, SAMPLE_NEAR_NAME);
    EXPECT_STREQ(settings().farName, SAMPLE_FAR_NAME);
    expectItemsMarked();
}

// The settings to save, and the single-precision bits expected for each; bigEndian turns those
// bits into the bytes of the block.
struct SavedNumbers {
    int8_t version;
    double focusArea;
    int32_t blurAmount;
    uint32_t versionBits, focusBits, blurBits;
};

TEST_F(BinaryBlock, NumbersAreWrittenAsBigEndianSinglePrecision) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double largest = std::numeric_limits<float>::max();
    // Each number is rounded to the nearest float. -2.5 becomes 0xC0200000, 1e-50 is below the
    // smallest float and becomes 0, and the largest int32 rounds up to 2^31, 0x4F000000. The signs
    // of zero and of NaN are kept.
    const SavedNumbers cases[] = {
        {1, 0.1, 10, ONE, 0x3DCCCCCDu, 0x41200000u},
        {7, -2.5, -3, 0x40E00000u, 0xC0200000u, 0xC0400000u},
        {-1, -0.0, 0, 0xBF800000u, 0x80000000u, 0x00000000u},
        {-128, 1e-50, 16777217, 0xC3000000u, 0x00000000u, 0x4B800000u}, // 2^24 + 1 rounds to 2^24
        {127, largest, std::numeric_limits<int32_t>::max(), 0x42FE0000u, 0x7F7FFFFFu, 0x4F000000u},
        // Past the largest float: the nearest finite one until halfway to 2^128, then infinity.
        {1, 0x1.fffffefffffffp127, std::numeric_limits<int32_t>::min(), ONE, 0x7F7FFFFFu,
         0xCF000000u},
        {1, 0x1.ffffffp127, 0, ONE, 0x7F800000u, 0},
        {1, -1e300, 0, ONE, 0xFF800000u, 0},
        {1, inf, 0, ONE, 0x7F800000u, 0},
        {1, nan, 0, ONE, 0x7FC00000u, 0},
        {1, -nan, 0, ONE, 0xFFC00000u, 0},
    };
    for (const SavedNumbers &c : cases) {
        SCOPED_TRACE(c.focusArea);
        settings().version = c.version;
        settings().focusArea = c.focusArea;
        settings().blurAmount = c.blurAmount;
        const std::vector<std::vector<char>> writes = save(IO_BINARY).writes();
        ASSERT_EQ(writes.size(), 5u);
        EXPECT_EQ(writes[0], bigEndian(c.versionBits));
        EXPECT_EQ(writes[1], bigEndian(c.focusBits));
        EXPECT_EQ(writes[2], bigEndian(c.blurBits));
    }
}

struct VersionCase {
    uint32_t bits;
    bool readsTheRest;
};

TEST_F(BinaryBlock, OnlyAVersionWhoseLowByteIsOneReadsTheRest) {
    // The float is cut to a 32-bit integer, saturating at the ends, and its low eight bits must be
    // 1. So 257 passes, being 0x101, while 0.99999994 is cut to 0 and fails.
    const VersionCase cases[] = {
        {ONE, true},
        {bitsOf(1.75f), true}, // truncated to 1
        {bitsOf(1.9999999f), true},
        {bitsOf(257.0f), true},  // low eight bits of 257
        {bitsOf(-255.0f), true}, // 0xFFFFFF01
        {bitsOf(0.5f), false},
        {bitsOf(2.0f), false},
        {bitsOf(-1.0f), false},
        {bitsOf(0.99999994f), false},
        {bitsOf(-1.5f), false},
        {bitsOf(256.0f), false},
        {0x7FC00000u, false},           // NaN: 0
        {0xFFC00001u, false},           // negative NaN with a payload: 0
        {0x7F800001u, false},           // signalling NaN: 0
        {0x7F800000u, false},           // infinity: saturates to 0x7FFFFFFF, low byte -1
        {0xFF800000u, false},           // minus infinity: saturates to -2^31, low byte 0
        {bitsOf(3e9f), false},          // beyond the 32-bit range: 0x7FFFFFFF
        {bitsOf(-3e9f), false},         // -2^31
        {bitsOf(2147483520.0f), false}, // largest float below 2^31: low byte 0x80
    };
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.bits);
        // A new instance for each case, holding values that differ from the block's, so that
        // fields read and fields left alone can be told apart.
        harness::FilterInstance fresh = fixture.host.createInstance();
        std::swap(instance, fresh);
        settings().focusArea = 4.5;
        settings().blurAmount = 6;
        setName(settings().nearName, "old near");
        setName(settings().farName, "old far");
        markItems();
        MemorySettingsReader reader = MemorySettingsReader::overStream(
            IO_BINARY, binaryBlock(c.bits, bitsOf(0.25f), bitsOf(9.0f), "new near", "new far"));
        load(reader);
        EXPECT_EQ(settings().version, 1);
        // Five reads when the version is accepted. Otherwise the version's four bytes are the only
        // ones asked for, and the old settings stay.
        EXPECT_EQ(reader.offeredSizes().size(), c.readsTheRest ? 5u : 1u);
        EXPECT_EQ(settings().focusArea, c.readsTheRest ? 0.25 : 4.5);
        EXPECT_EQ(settings().blurAmount, c.readsTheRest ? 9 : 6);
        EXPECT_STREQ(settings().nearName, c.readsTheRest ? "new near" : "old near");
        EXPECT_STREQ(settings().farName, c.readsTheRest ? "new far" : "old far");
        expectItemsMarked();
    }
}

struct BlurCase {
    uint32_t bits;
    int32_t blurAmount;
};

TEST_F(BinaryBlock, BlurAmountIsTruncatedAndSaturated) {
    const int32_t most = std::numeric_limits<int32_t>::max();
    const int32_t least = std::numeric_limits<int32_t>::min();
    // The fraction is dropped towards zero, so -10.9 gives -10. 2147483520 is the largest float
    // below 2^31 and survives; from 2^31 on the result sticks at the largest int32. NaN gives 0.
    const BlurCase cases[] = {
        {bitsOf(10.9f), 10},
        {bitsOf(-10.9f), -10},
        {bitsOf(0.9f), 0},
        {bitsOf(-0.0f), 0},
        {bitsOf(16777216.0f), 16777216},
        {bitsOf(2147483520.0f), 2147483520},
        {bitsOf(-2147483648.0f), least},
        {bitsOf(2147483648.0f), most},
        {bitsOf(3e9f), most},
        {bitsOf(-3e9f), least},
        {0x7F7FFFFFu, most},
        {0x7F800000u, most},
        {0xFF800000u, least},
        {0x7FC00000u, 0},
        {0xFFFFFFFFu, 0},
    };
    for (const BlurCase &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.bits);
        MemorySettingsReader reader =
            MemorySettingsReader::overStream(IO_BINARY, binaryBlock(ONE, 0, c.bits, "", ""));
        load(reader);
        EXPECT_EQ(settings().blurAmount, c.blurAmount);
    }
}

TEST_F(BinaryBlock, FocusAreaIsWidenedExactlyAndKeepsInfinitiesAndNaN) {
    // Among these are 0.1f, minus zero, the smallest positive float (2^-149), the largest, both
    // infinities and a NaN. A double holds each float exactly, so no rounding is allowed for.
    const uint32_t cases[] = {0x3DCCCCCDu, 0x80000000u, 0x00000001u, 0x7F7FFFFFu,
                              0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xC0200000u};
    for (uint32_t bits : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << bits);
        MemorySettingsReader reader =
            MemorySettingsReader::overStream(IO_BINARY, binaryBlock(ONE, bits, 0, "", ""));
        load(reader);
        const double expected = static_cast<double>(floatFromBits(bits));
        // NaN is unequal to itself and needs a test of its own. The sign is compared separately
        // because -0.0 equals 0.0.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(settings().focusArea));
        } else {
            EXPECT_EQ(settings().focusArea, expected);
            EXPECT_EQ(std::signbit(settings().focusArea), std::signbit(expected));
        }
    }
}

TEST_F(BinaryBlock, NamesKeepAtMost254Characters) {
    const std::string name254(254, 'n');
    // The 255th character differs from the rest, so it would show if it were written.
    const std::string name255 = std::string(254, 'f') + "X";
    setName(settings().nearName, name254);
    setName(settings().farName, name255);
    const std::vector<std::vector<char>> writes = save(IO_BINARY).writes();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[3], nameField(name254));
    EXPECT_EQ(writes[4], nameField(name255.substr(0, 254)));

    // Handed over in the five pieces that were written, and not as one continuous stream.
    MemorySettingsReader reader = MemorySettingsReader::overChunks(IO_BINARY, writes);
    harness::FilterInstance fresh = fixture.host.createInstance();
    std::swap(instance, fresh);
    load(reader);
    EXPECT_EQ(std::string(settings().nearName), name254);
    EXPECT_EQ(std::string(settings().farName), name255.substr(0, 254));
}

TEST_F(BinaryBlock, AnEmptyNameIs256ZeroBytes) {
    setName(settings().nearName, "");
    setName(settings().farName, "something");
    // Filling starts after the terminator, so the name stays empty while the rest of its field
    // holds old bytes. None of them may reach the block: the field is padded with zeros, not
    // copied whole.
    std::memset(settings().nearName + 1, 'x', NAME_FIELD_SIZE - 1); // bytes after the end
    const std::vector<std::vector<char>> writes = save(IO_BINARY).writes();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[3], std::vector<char>(256, '\0'));
}

TEST_F(BinaryBlock, ARoundTripRestoresTheSettingsAndLeavesTheItemIds) {
    settings().focusArea = -1234.5678;
    settings().blurAmount = -77;
    setName(settings().nearName, "Ground plane");
    setName(settings().farName, std::string(254, 'z'));
    const std::vector<char> block = save(IO_BINARY).joined();

    harness::FilterInstance fresh = fixture.host.createInstance();
    std::swap(instance, fresh);
    markItems();
    MemorySettingsReader reader = MemorySettingsReader::overStream(IO_BINARY, block);
    load(reader);
    EXPECT_EQ(settings().version, 1);
    // -1234.5678 has no exact single-precision form, so the nearest float comes back, widened.
    EXPECT_EQ(settings().focusArea, static_cast<double>(-1234.5678f));
    EXPECT_EQ(settings().blurAmount, -77);
    EXPECT_STREQ(settings().nearName, "Ground plane");
    EXPECT_EQ(std::string(settings().farName), std::string(254, 'z'));
    expectItemsMarked();
    // Saving again gives the same bytes: the loaded focus area is already a float's value, so
    // narrowing it a second time loses nothing.
    EXPECT_EQ(save(IO_BINARY).joined(), block);
}
