// Saving and loading under every floating-point state a host may leave: the
// bytes and fields of the module's own state, and the host's state given back
// unchanged with no exception left pending.
#include "settings_fixture.h"

#include "support/caller_float_state.h"

#include <cmath>
#include <cstring>
#include <limits>

using harness::MemorySettingsReader;
using harness::MemorySettingsWriter;
using namespace settings_tests;
using testing_support::CallerFloatState;
using testing_support::callWithFloatState;
using testing_support::hostileFloatStates;
using testing_support::StateAfterCall;

namespace {

constexpr uint32_t ONE = 0x3F800000u;

// Results are compared as bits because == finds a NaN unequal to itself and takes -0.0 for 0.0,
// and because the bits show which NaN came back.
uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Checks the control, then the flags, then the x87 stack, and reports the first that differs. The
// flags are held against zero, not against the state passed in.
testing::AssertionResult stateKept(const CallerFloatState &state, const StateAfterCall &after) {
    if (after.control != state.control)
        return testing::AssertionFailure() << "the control came back as " << after.control;
    if (after.flags != 0)
        return testing::AssertionFailure() << "exception flags " << after.flags << " left set";
    if (!after.stackEmpty)
        return testing::AssertionFailure() << "the x87 register stack left in use";
    return testing::AssertionSuccess();
}

struct SaveCase {
    const char *name;
    double focusArea;
    int32_t blurAmount;
    // The double narrowed to a single. 0x1.8p-149 lies midway between one and two steps of the
    // smallest denormal and goes to the even 2; truncation would give 1, and flushing denormals 0.
    uint32_t focusBits;
    // 2^24 + 3 is no single: there the steps are 2 wide, so it ties between 16777218 and 16777220.
    // The latter has the even significand, hence 0x4B800002.
    uint32_t blurBits;
    const char *focusText;
    // Shows the rounded single, not the integer it came from, which is why the largest int32_t
    // prints as 2147483648.
    const char *blurText;
};

// Each conversion rounds to nearest, ties to even, and keeps denormals.
const SaveCase SAVE_CASES[] = {
    {"a third, 2^24 + 3", 1.0 / 3.0, 16777219, 0x3EAAAAABu, 0x4B800002u, " 0.333333",
     " 16777220.000000"},
    {"minus two thirds", -2.0 / 3.0, -16777219, 0xBF2AAAABu, 0xCB800002u, " -0.666667",
     " -16777220.000000"},
    {"a tenth, the largest blur", 0.1, std::numeric_limits<int32_t>::max(), 0x3DCCCCCDu,
     0x4F000000u, " 0.100000", " 2147483648.000000"},
    {"a double denormal", 1e-310, 0, 0x00000000u, 0x00000000u, " 0.000000", " 0.000000"},
    {"a float denormal, half way up", 0x1.8p-149, 3, 0x00000002u, 0x40400000u, " 0.000000",
     " 3.000000"},
    {"past the largest float", 0x1.fffffefffffffp127, 3, 0x7F7FFFFFu, 0x40400000u,
     " 340282346638528859811704183484516925440.000000", " 3.000000"},
    {"halfway past the largest float", 0x1.ffffffp127, 3, 0x7F800000u, 0x40400000u, " inf",
     " 3.000000"},
    {"minus zero", -0.0, 3, 0x80000000u, 0x40400000u, " -0.000000", " 3.000000"},
    {"NaN", std::numeric_limits<double>::quiet_NaN(), 3, 0x7FC00000u, 0x40400000u, " nan",
     " 3.000000"},
};

struct LoadCase {
    const char *name;
    uint32_t focusBits;
    uint32_t blurBits;
    // Read to single precision, then widened: 1.4e-45 becomes the smallest denormal, 2^-149, whose
    // double has the bits 0x36A0000000000000. Parsing straight to a double would leave other bits.
    const char *focusText;
    const char *blurText;
    uint64_t focusArea;         // the double's bits
    uint64_t focusAreaFromText; // where the text gives another NaN
    // Truncated towards zero whatever rounding the host has set: 2.9 gives 2 and -2.5 gives -2.
    // 2^31 does not fit and gives the largest int32_t, and NaN gives 0.
    int32_t blurAmount;
};

const LoadCase LOAD_CASES[] = {
    {"a third, 2.9", 0x3EAAAAABu, 0x4039999Au, "0x1.555556p-2", "2.9", 0x3FD5555560000000ull,
     0x3FD5555560000000ull, 2},
    {"the smallest float, -2.5", 0x00000001u, 0xC0200000u, "1.4e-45", "-2.5", 0x36A0000000000000ull,
     0x36A0000000000000ull, -2},
    // Widening quiets the signalling NaN, as IEEE 754 has it.
    {"a signalling NaN, 2^31", 0x7FA00000u, 0x4F000000u, "nan", "2147483648", 0x7FFC000000000000ull,
     0x7FF8000000000000ull, std::numeric_limits<int32_t>::max()},
    {"infinity, NaN", 0xFF800000u, 0x7FC00000u, "-inf", "nan", 0xFFF0000000000000ull,
     0xFFF0000000000000ull, 0},
};

} // namespace

class SettingsUnderCallerState : public SettingsTest {
protected:
    // With no states the loops over them would run zero times and the tests would pass having
    // checked nothing, so they are skipped instead.
    void SetUp() override {
        if (hostileFloatStates().empty())
            GTEST_SKIP() << "no floating-point unit of this build to set";
    }

    MemorySettingsWriter saveUnder(const CallerFloatState &state, int32_t mode) {
        MemorySettingsWriter writer(mode);
        harness::ScopedCurrentHost scope(fixture.services);
        int32_t result = -1;
        // Only the save runs inside the call; the expectations follow it, outside the state under
        // test. The -1 beforehand shows up if the handler's result is never stored.
        const StateAfterCall after = callWithFloatState(state, [&] {
            result = fixture.host.handler().saveInstance(instance.get(), writer.record());
        });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(stateKept(state, after));
        return writer;
    }

    void loadUnder(const CallerFloatState &state, MemorySettingsReader &reader) {
        harness::ScopedCurrentHost scope(fixture.services);
        int32_t result = -1;
        const StateAfterCall after = callWithFloatState(state, [&] {
            result = fixture.host.handler().loadInstance(instance.get(), reader.record());
        });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(stateKept(state, after));
    }
};

TEST_F(SettingsUnderCallerState, SavesTheNearestSinglesInBothModes) {
    for (const SaveCase &c : SAVE_CASES) {
        SCOPED_TRACE(c.name);
        settings().focusArea = c.focusArea;
        settings().blurAmount = c.blurAmount;
        for (const CallerFloatState &state : hostileFloatStates()) {
            SCOPED_TRACE(testing_support::describe(state));
            EXPECT_EQ(saveUnder(state, IO_BINARY).joined(),
                      binaryBlock(ONE, c.focusBits, c.blurBits, "", ""));
            const MemorySettingsWriter text = saveUnder(state, IO_TEXT);
            // Stops the test on a wrong count, since the indexes below could run past the end.
            // Writes 1 and 2 are the focus area and the blur amount.
            ASSERT_EQ(text.writes().size(), 5u);
            EXPECT_EQ(text.writes()[1], harness::textValue(c.focusText));
            EXPECT_EQ(text.writes()[2], harness::textValue(c.blurText));
        }
    }
}

TEST_F(SettingsUnderCallerState, LoadsWidenExactlyAndTruncateInBothModes) {
    for (const LoadCase &c : LOAD_CASES) {
        SCOPED_TRACE(c.name);
        for (const CallerFloatState &state : hostileFloatStates()) {
            SCOPED_TRACE(testing_support::describe(state));
            for (int32_t mode : {IO_BINARY, IO_TEXT}) {
                SCOPED_TRACE(mode == IO_BINARY ? "binary" : "text");
                // No case expects 7, so a load that leaves either field alone is noticed, and the
                // values of the previous round cannot pass for new ones.
                settings().focusArea = 7.0;
                settings().blurAmount = 7;
                MemorySettingsReader reader =
                    mode == IO_BINARY
                        ? MemorySettingsReader::overStream(
                              IO_BINARY, binaryBlock(ONE, c.focusBits, c.blurBits, "N", "F"))
                        : MemorySettingsReader::overTextValues(
                              {"1", c.focusText, c.blurText, "N", "F"});
                loadUnder(state, reader);
                // The two expectations part only for the signalling NaN: its bits keep a payload
                // through widening, while the text "nan" carries none.
                EXPECT_EQ(bitsOf(settings().focusArea),
                          mode == IO_BINARY ? c.focusArea : c.focusAreaFromText);
                EXPECT_EQ(settings().blurAmount, c.blurAmount);
                EXPECT_EQ(settings().version, 1);
                EXPECT_STREQ(settings().farName, "F");
            }
        }
    }
}
