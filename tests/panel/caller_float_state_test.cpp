// The options panel under every floating-point state a host may leave: the
// focus area shown and stored bit for bit, and the host's state given back
// unchanged with no exception left pending.
#include "panel_fixture.h"

#include "support/caller_float_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace panel_testing;
using harness::PanelCallKind;
using testing_support::CallerFloatState;
using testing_support::callWithFloatState;
using testing_support::hostileFloatStates;
using testing_support::StateAfterCall;

namespace {

// Values are compared as integers because == cannot do it: a NaN differs from itself, minus zero
// equals zero, and a denormal may be taken for zero in some floating-point modes.
uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double fromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

TEST(PanelUnderCallerState, ShowsAndStoresTheFocusAreaBitForBit) {
    if (hostileFloatStates().empty())
        GTEST_SKIP() << "no floating-point unit of this build to set";
    // Both values are kept as bit patterns, so no floating-point load or conversion can alter them
    // on their way through the table.
    struct FocusAreas {
        const char *name;
        uint64_t stored;
        uint64_t typed;
    };
    // Each row is open to a different kind of damage: denormals can be flushed to zero, a third
    // loses bits when rounded to a lower precision, signalling NaNs turn quiet when used in
    // arithmetic, and the largest double can overflow.
    const FocusAreas cases[] = {
        {"denormals", bitsOf(std::numeric_limits<double>::denorm_min()), bitsOf(1e-310)},
        {"a third and minus zero", bitsOf(1.0 / 3.0), bitsOf(-0.0)},
        {"signalling NaNs", 0x7FF4000000000000ull, 0xFFF0000000000001ull},
        {"infinity and the largest double", bitsOf(std::numeric_limits<double>::infinity()),
         bitsOf(std::numeric_limits<double>::max())},
    };
    for (const FocusAreas &c : cases) {
        SCOPED_TRACE(c.name);
        for (const CallerFloatState &state : hostileFloatStates()) {
            SCOPED_TRACE(testing_support::describe(state));
            PanelFixture f;
            f.settings.focusArea = fromBits(c.stored);
            f.user.setFloat(FOCUS_AREA_FIELD, fromBits(c.typed));
            int32_t result = -1;
            // Only the activation runs under the hostile state. The fixture is built before it and
            // the checks follow after it, so neither can disturb the result.
            const StateAfterCall after = callWithFloatState(state, [&] { result = f.run(); });
            EXPECT_EQ(result, ACTIVATE_OK);
            EXPECT_EQ(after.control, state.control);
            EXPECT_EQ(after.flags, 0u);
            EXPECT_TRUE(after.stackEmpty);

            const auto shown = f.calls(PanelCallKind::SetValue);
            ASSERT_EQ(shown.size(), 4u);
            // The third value shown is the one for the focus area.
            EXPECT_EQ(bitsOf(shown[2].value.floatValue), c.stored);
            EXPECT_EQ(bitsOf(f.settings.focusArea), c.typed);
        }
    }
}
