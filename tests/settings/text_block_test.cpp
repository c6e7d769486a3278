// The five text values: " %f" of each number with six decimals and a full
// stop, the names with their zero bytes, and the reading of numbers as "%f"
// reads them.
#include "golden_blocks.h"
#include "settings_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>

using harness::MemorySettingsReader;
using namespace settings_tests;

// Reaches one number at a time: the focus area is the second of the five values, so the helpers
// save or load a whole block and look at that value alone. The tests for formatting and reading
// run their tables through them.
class TextBlock : public SettingsTest {
protected:
    // The text of the focus area value as the module writes it, zero byte included.
    std::vector<char> focusAreaWrite(double focusArea) {
        settings().focusArea = focusArea;
        const std::vector<std::vector<char>> writes = save(IO_TEXT).writes();
        // With any other number of writes the empty vector makes the caller's comparison fail,
        // where indexing could read past the end.
        return writes.size() == 5 ? writes[1] : std::vector<char>{};
    }

    // The focus area after loading a text block whose second value is `text`.
    float loadFocusAreaFrom(const std::string &text) {
        // No case in the tables reads as 99, so a load that leaves the focus area alone cannot
        // pass for one that read 0.0.
        settings().focusArea = 99.0;
        // The first value has to be version 1, or the module would stop before it reaches the text
        // under test.
        MemorySettingsReader reader =
            MemorySettingsReader::overTextValues({" 1.000000", text, " 3.000000", "", ""});
        load(reader);
        return static_cast<float>(settings().focusArea);
    }
};

TEST_F(TextBlock, NewInstanceWritesFiveValuesWithTheirZeroBytes) {
    const harness::MemorySettingsWriter writer = save(IO_TEXT);
    // " 1.000000" has nine characters and a zero byte, which makes 10; an empty name is its zero
    // byte alone.
    EXPECT_EQ(writer.counts(), (std::vector<int32_t>{10, 10, 10, 1, 1}));
    ASSERT_EQ(writer.writes().size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(writer.writes()[i], harness::textValue(DEFAULT_TEXT_WRITES[i])) << i;
}

TEST_F(TextBlock, AnyNonzeroModeIsText) {
    // Negative and very large modes are included, so neither a comparison with 1 nor a test for
    // positive values would pass.
    for (int32_t mode : {1, 2, -1, 0x7FFFFFFF}) {
        harness::MemorySettingsWriter writer(mode);
        harness::ScopedCurrentHost scope(fixture.services);
        fixture.host.handler().saveInstance(instance.get(), writer.record());
        EXPECT_EQ(writer.counts(), (std::vector<int32_t>{10, 10, 10, 1, 1})) << mode;
    }
}

TEST_F(TextBlock, SampleSettingsGiveTheGoldenTextAndComeBack) {
    settings().focusArea = SAMPLE_FOCUS_AREA;
    settings().blurAmount = SAMPLE_BLUR_AMOUNT;
    setName(settings().nearName, SAMPLE_NEAR_NAME);
    setName(settings().farName, SAMPLE_FAR_NAME);
    const std::vector<std::vector<char>> writes = save(IO_TEXT).writes();
    ASSERT_EQ(writes.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(writes[i], harness::textValue(SAMPLE_TEXT_WRITES[i])) << i;
    EXPECT_EQ(writes[2].size(), 11u); // " 10.000000" and its zero byte

    // The saved values were copied into writes, so they stay valid when the instance they came
    // from is swapped out.
    harness::FilterInstance fresh = fixture.host.createInstance();
    std::swap(instance, fresh);
    markItems();
    MemorySettingsReader reader = MemorySettingsReader::overChunks(IO_TEXT, writes);
    load(reader);
    // The module offers 50 bytes for a number and 256 for a name, whatever the length of the
    // stored value.
    EXPECT_EQ(reader.offeredSizes(), (std::vector<int32_t>{50, 50, 50, 256, 256}));
    EXPECT_EQ(settings().version, 1);
    EXPECT_EQ(settings().focusArea, SAMPLE_FOCUS_AREA_LOADED);
    EXPECT_EQ(settings().blurAmount, SAMPLE_BLUR_AMOUNT);
    EXPECT_STREQ(settings().nearName, SAMPLE_NEAR_NAME);
    EXPECT_STREQ(settings().farName, SAMPLE_FAR_NAME);
    expectItemsMarked();
}

// The input is a double, as in the settings, because rounding to single precision is part of what
// is tested.
struct FormatCase {
    double focusArea;
    const char *text;
};

TEST_F(TextBlock, NumbersAreTheExactValueOfTheFloatRoundedToSixDecimals) {
    const double largest = std::numeric_limits<float>::max();
    const double inf = std::numeric_limits<double>::infinity();
    // Two roundings take place: first to the nearest float, then to six decimals. Near 123456789
    // floats are 8 apart, and 123456792 is closer than 123456784. For the ties, 0.0078125 is
    // 7812.5 millionths and goes down to 7812, while 0.0234375 is 23437.5 millionths and goes up
    // to 23438. A negative value that rounds to zero keeps its minus.
    const FormatCase cases[] = {
        {0.0000004, " 0.000000"},
        {-2.5, " -2.500000"},
        {10.0, " 10.000000"},
        {0.0078125, " 0.007812"}, // an exact tie goes to the even digit
        {0.0234375, " 0.023438"},
        {-0.0078125, " -0.007812"},
        {0.0000025, " 0.000002"}, // the float lies just below 2.5e-6
        {0.0000015, " 0.000002"}, // the float lies just above 1.5e-6
        {123456789.0, " 123456792.000000"},
        {-0.0, " -0.000000"},
        {-0.0000001, " -0.000000"},
        {1e-45, " 0.000000"},
        {0.999999999, " 1.000000"},
        {largest, " 340282346638528859811704183484516925440.000000"},
        {-largest, " -340282346638528859811704183484516925440.000000"},
        {1e300, " inf"},
        {-inf, " -inf"},
        {std::numeric_limits<double>::quiet_NaN(), " nan"},
        {-std::numeric_limits<double>::quiet_NaN(), " -nan"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(focusAreaWrite(c.focusArea), harness::textValue(c.text));
    }
    // A space, a minus, 39 digits, the point and six decimals, then the zero byte: this still fits
    // the 50 bytes offered when the value is read back.
    EXPECT_EQ(focusAreaWrite(-largest).size(), 49u); // 48 characters, the longest
}

TEST_F(TextBlock, VersionAndBlurAmountAreWrittenAsNumbersToo) {
    settings().version = -7;
    // The largest int32_t has no exact float; the nearest is 2147483648, one more, and that is
    // what the text shows.
    settings().blurAmount = 2147483647;
    const std::vector<std::vector<char>> writes = save(IO_TEXT).writes();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0], harness::textValue(" -7.000000"));
    EXPECT_EQ(writes[2], harness::textValue(" 2147483648.000000"));
}

// The result is given as bits because -0.0 and 0.0 compare equal as floats, and the sign of a zero
// matters here.
struct ParseCase {
    const char *text;
    uint32_t bits;
};

TEST_F(TextBlock, NumbersAreReadAsPercentFReadsThem) {
    // Near the lower limit, 0x1p-150 is exactly half the smallest subnormal and goes to the even
    // side, zero, while 0x1.8p-150 is three quarters of it and rounds up. An incomplete exponent
    // is dropped and the digits before it count, so "1e+" is 1. Text without a number gives +0.0
    // even after a minus, but "-0x" gives -0.0, since its zero was read.
    const ParseCase cases[] = {
        {" 0.100000", 0x3DCCCCCDu},
        {" 0.000000", 0x00000000u},
        {" -2.500000", 0xC0200000u},
        {"2.5", 0x40200000u},
        {"+2.5", 0x40200000u},
        {" \t\n\v\f\r2.5", 0x40200000u},
        {"1e3", 0x447A0000u},
        {"1.5E-2", 0x3C75C28Fu},
        {".5", 0x3F000000u},
        {"5.", 0x40A00000u},
        {"0x1p-3", 0x3E000000u},
        {"-0X1.8P1", 0xC0400000u},
        {"0x.8", 0x3F000000u},
        {"0xA", 0x41200000u},
        {"-0X1.9p+-3", 0xBFC80000u}, // no exponent: "p+-3" is not one
        {"1e+-3", 0x3F800000u},
        {"inf", 0x7F800000u},
        {"-Infinity", 0xFF800000u},
        {"INF", 0x7F800000u},
        {"+iNfInItY", 0x7F800000u},
        {"1e50", 0x7F800000u}, // overflow: infinity
        {"-1e50", 0xFF800000u},
        {"0x1p128", 0x7F800000u},
        {"1000000000000000000000000000000000000000000000", 0x7F800000u}, // 1e45
        {"1e-50", 0x00000000u}, // underflow: zero with its sign
        {"-1e-50", 0x80000000u},
        {"0.0000000000000000000000000000000000000000000001", 0x00000000u},
        {"0x1p-150", 0x00000000u},
        {"1e-45", 0x00000001u}, // the smallest subnormal
        {"0x1.8p-150", 0x00000001u},
        {"340282356779733661637539395458142568447", 0x7F7FFFFFu},
        {"340282356779733661637539395458142568448", 0x7F800000u}, // halfway: to even
        {"0x1.fffffep127", 0x7F7FFFFFu},
        {"1.5e3x", 0x44BB8000u}, // the longest prefix that is a number
        {"1e+", 0x3F800000u},
        {"1e", 0x3F800000u},
        {"2,5", 0x40000000u}, // a comma ends the number
        {"0x", 0x00000000u},
        {"0xg", 0x00000000u},
        {"-0x", 0x80000000u},
        {"0x-1", 0x00000000u},
        {"", 0x00000000u}, // nothing to read: 0.0
        {"   ", 0x00000000u},
        {"abc", 0x00000000u},
        {".", 0x00000000u},
        {"-", 0x00000000u},
        {"--1", 0x00000000u},
        {"+-1", 0x00000000u},
        {"- 1", 0x00000000u},
        {"e5", 0x00000000u},
        {"in", 0x00000000u},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bitsOf(loadFocusAreaFrom(c.text)), c.bits);
    }
}

TEST_F(TextBlock, NaNInAnyFormReadsAsNaNWithItsSign) {
    // Covers the letter case, leading white space and the optional part in brackets; "nan(" never
    // closes its bracket, and the three letters still count.
    for (const char *text : {"nan", "NaN", " nan(123)", "nan(", "NAN(abc_9)"}) {
        const float value = loadFocusAreaFrom(text);
        EXPECT_TRUE(std::isnan(value)) << text;
        // A NaN equals nothing, not even itself, so the sign is checked apart from the value.
        EXPECT_FALSE(std::signbit(value)) << text;
    }
    const float negative = loadFocusAreaFrom("-nan");
    EXPECT_TRUE(std::isnan(negative));
    EXPECT_TRUE(std::signbit(negative));
}

TEST_F(TextBlock, ARoundTripKeepsSixDecimalsOfTheFloat) {
    // Less than half a millionth, so the six decimals in the text are all zero and the value
    // cannot survive the round trip.
    settings().focusArea = 0.0000004;
    settings().blurAmount = 10;
    setName(settings().nearName, "Cube");
    std::memset(settings().farName, 0, NAME_FIELD_SIZE);
    const std::vector<std::vector<char>> writes = save(IO_TEXT).writes();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[1], harness::textValue(" 0.000000"));

    harness::FilterInstance fresh = fixture.host.createInstance();
    std::swap(instance, fresh);
    // Differs from the 0.0 expected below, which therefore has to come from the text.
    settings().focusArea = 5.0;
    markItems();
    MemorySettingsReader reader = MemorySettingsReader::overChunks(IO_TEXT, writes);
    load(reader);
    EXPECT_EQ(settings().focusArea, 0.0);
    EXPECT_EQ(settings().blurAmount, 10);
    EXPECT_STREQ(settings().nearName, "Cube");
    EXPECT_STREQ(settings().farName, "");
    expectItemsMarked();
}

TEST_F(TextBlock, NamesAreWrittenWithTheirLengthPlusOne) {
    const std::string name254(254, 'n');
    setName(settings().nearName, name254);
    // One character too many: at most 254 are written, so the last one is lost, while the 254 of
    // the near name are kept whole.
    setName(settings().farName, std::string(255, 'f'));
    std::vector<std::vector<char>> writes = save(IO_TEXT).writes();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[3], harness::textValue(name254));
    EXPECT_EQ(writes[4], harness::textValue(std::string(254, 'f')));

    setName(settings().nearName, "");
    setName(settings().farName, "a");
    writes = save(IO_TEXT).writes();
    ASSERT_EQ(writes.size(), 5u);
    // An empty name is still written, as one zero byte, so the block keeps its five values.
    EXPECT_EQ(writes[3], std::vector<char>(1, '\0'));
    EXPECT_EQ(writes[4], harness::textValue("a"));
}

TEST_F(TextBlock, VersionTextDecidesWhetherTheRestIsRead) {
    struct Case {
        const char *text;
        bool readsTheRest;
    };
    // The fraction does not count: 1.75 passes as version 1, while 0.5 does not. 257 passes as
    // well, and its remainder modulo 256 is 1. NaN, the infinities, a number too large for a float
    // and text without a number all end the reading.
    const Case cases[] = {{" 1.750000", true},  {"1", true},          {"0x1.8p0", true},
                          {" 0.500000", false}, {" 2.000000", false}, {"nan", false},
                          {"inf", false},       {"-inf", false},      {"9e99", false},
                          {"", false},          {"one", false},       {"257", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A new instance for each case, so that a blur amount of 3 and an empty near name show
        // that nothing was read.
        harness::FilterInstance fresh = fixture.host.createInstance();
        std::swap(instance, fresh);
        MemorySettingsReader reader =
            MemorySettingsReader::overTextValues({c.text, " 2.000000", " 8.000000", "N", "F"});
        load(reader);
        EXPECT_EQ(settings().version, 1);
        // One offered size means the module asked for the version and then stopped; five mean it
        // went through the whole block.
        EXPECT_EQ(reader.offeredSizes().size(), c.readsTheRest ? 5u : 1u);
        EXPECT_EQ(settings().blurAmount, c.readsTheRest ? 8 : 3);
        EXPECT_STREQ(settings().nearName, c.readsTheRest ? "N" : "");
    }
}
