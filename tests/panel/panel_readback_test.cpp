// What the instance holds after the user closes the panel.
#include "panel_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace panel_testing;
using harness::PanelCallKind;

namespace {

// Both names match objects of the fixture's scene, but neither id belongs to them, so a test can
// tell a refreshed id from one left alone.
void storedSettings(DepthBlurInstance &settings) {
    setName(settings.nearName, "Box");
    setName(settings.farName, "Wall");
    settings.nearItem = 0x777;
    settings.farItem = 0x888;
    settings.focusArea = 1.5;
    settings.blurAmount = 7;
}

} // namespace

TEST(PanelReadBack, ConfirmingStoresThePicksAndTheirHostNames) {
    PanelFixture f;
    storedSettings(f.settings);
    f.user.pickItem(NEAR_LIST, WALL);
    f.user.pickItem(FAR_LIST, BOX);
    f.user.setFloat(FOCUS_AREA_FIELD, 12.75);
    f.user.setInt(BLUR_SLIDER, 5);
    // Only the version is left to the copy; the two names, the two ids and both numbers are set to
    // what the user chose.
    DepthBlurInstance expected = f.settings;
    setName(expected.nearName, "Wall");
    setName(expected.farName, "Box");
    expected.nearItem = WALL;
    expected.farItem = BOX;
    expected.focusArea = 12.75;
    expected.blurAmount = 5;

    EXPECT_EQ(f.run(), ACTIVATE_OK);
    EXPECT_TRUE(sameSettings(f.settings, expected));
    EXPECT_TRUE(f.user.missedLabels().empty());
    EXPECT_EQ(f.services.log().entries().back(), "destroyPanel P1");
}

TEST(PanelReadBack, AnyNonzeroResultConfirms) {
    // A value above 1, a negative one and the most negative one: a test such as result == 1 or
    // result > 0 would fail here. The return code alone proves little, because cancelling also
    // gives ACTIVATE_OK; the stored 8 shows that the values were read back.
    for (int32_t result : {2, -1, std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(result);
        PanelFixture f;
        f.user.confirm(result);
        f.user.setInt(BLUR_SLIDER, 8);
        EXPECT_EQ(f.run(), ACTIVATE_OK);
        EXPECT_EQ(f.settings.blurAmount, 8);
    }
}

TEST(PanelReadBack, StoresTheControlsValuesUntestedAndUnrounded) {
    struct Values {
        double focusArea;
        int32_t blurAmount;
    };
    // Negative, huge, tiny and signed-zero values and a NaN, next to both ends of the 32-bit
    // range. Clamping, rounding or checking on the way from the control to the record would change
    // at least one of them.
    const Values rows[] = {
        {-3.75, -5},
        {1e300, 57},
        {std::numeric_limits<double>::denorm_min(), std::numeric_limits<int32_t>::min()},
        {-0.0, std::numeric_limits<int32_t>::max()},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Values &row : rows) {
        SCOPED_TRACE(std::to_string(row.focusArea) + ", " + std::to_string(row.blurAmount));
        PanelFixture f;
        f.user.setFloat(FOCUS_AREA_FIELD, row.focusArea);
        f.user.setInt(BLUR_SLIDER, row.blurAmount);
        ASSERT_EQ(f.run(), ACTIVATE_OK);
        // Bytes are compared because the NaN row would never equal itself and the -0.0 row would
        // also accept 0.0.
        EXPECT_EQ(std::memcmp(&f.settings.focusArea, &row.focusArea, sizeof(double)), 0)
            << f.settings.focusArea;
        EXPECT_EQ(f.settings.blurAmount, row.blurAmount);
    }
}

TEST(PanelReadBack, CancellingKeepsEverythingButTheRefreshedIds) {
    PanelFixture f;
    storedSettings(f.settings);
    // "Ghost" matches no object, so its refreshed id is 0, while "Box" still leads to BOX. Both
    // outcomes of the search must last through a cancel.
    setName(f.settings.farName, "Ghost");
    f.user.cancel();
    // The user changes the controls and then cancels, so none of these values may reach the
    // record. The GetValue count of 0 below goes further: the controls are not even read.
    f.user.pickItem(NEAR_LIST, WALL);
    f.user.setFloat(FOCUS_AREA_FIELD, 99.0);
    f.user.setInt(BLUR_SLIDER, 1);
    DepthBlurInstance expected = f.settings;
    expected.nearItem = BOX;
    expected.farItem = 0;

    EXPECT_EQ(f.run(), ACTIVATE_OK);
    EXPECT_TRUE(sameSettings(f.settings, expected));
    EXPECT_EQ(f.user.timesOpened(), 1);
    EXPECT_EQ(f.panels.count(PanelCallKind::GetValue), 0u);
    EXPECT_EQ(f.services.log().count("lookup LW Item Info"), 2u); // the two searches only
    EXPECT_EQ(f.services.log().entries().back(), "destroyPanel P1");
    EXPECT_TRUE(f.services.reportedErrors().empty());
}

TEST(PanelReadBack, ConfirmingReplacesANameOfOtherLetterCaseWithTheHosts) {
    PanelFixture f;
    // The search by name ignores letter case, so "box" and "WALL" find their objects. Confirming
    // then stores the names as the host spells them, even though the user picked nothing new.
    setName(f.settings.nearName, "box");
    setName(f.settings.farName, "WALL");
    ASSERT_EQ(f.run(), ACTIVATE_OK); // nothing picked: the lists keep what they showed
    EXPECT_EQ(f.settings.nearItem, BOX);
    EXPECT_EQ(f.settings.farItem, WALL);
    EXPECT_EQ(nameOf(f.settings.nearName), "Box");
    EXPECT_EQ(nameOf(f.settings.farName), "Wall");
}

TEST(PanelReadBack, ConfirmingWithoutAPickEmptiesTheName) {
    PanelFixture f;
    storedSettings(f.settings);
    setName(f.settings.nearName, "Ghost"); // matches no object: the list shows 0
    f.user.pickNothing(FAR_LIST);          // the list showed Wall; the user clears it
    ASSERT_EQ(f.run(), ACTIVATE_OK);

    // One SetValue call for each of the four controls, with the near list first and the far list
    // second. This separates the two ways to end without a pick: the near list already started at
    // 0, while the far list started at Wall and was cleared.
    const auto shown = f.calls(PanelCallKind::SetValue);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].value.intValue, 0);
    EXPECT_EQ(shown[1].value.intValue, static_cast<int32_t>(WALL));
    EXPECT_EQ(f.settings.nearItem, 0u);
    EXPECT_EQ(f.settings.nearName[0], '\0');
    EXPECT_EQ(f.settings.farItem, 0u);
    EXPECT_EQ(f.settings.farName[0], '\0');
}

TEST(PanelReadBack, WithoutItemInfoAtConfirmationTheNamesKeepTheirText) {
    PanelFixture f;
    storedSettings(f.settings);
    // The service disappears only once the panel is open, so the searches by name before that
    // still work and only the read-back has to manage without it.
    f.user.whileOpen = [&f](harness::Panel &) { f.services.withdraw(SERVICE_ITEM_INFO); };
    f.user.pickItem(NEAR_LIST, WALL);
    f.user.pickNothing(FAR_LIST);
    f.user.setFloat(FOCUS_AREA_FIELD, 0.5);
    f.user.setInt(BLUR_SLIDER, 2);
    DepthBlurInstance expected = f.settings;
    // The picked id is stored although its name cannot be asked for, so the record ends with WALL
    // as the id beside the old text "Box".
    expected.nearItem = WALL;
    expected.farItem = 0;
    expected.farName[0] = '\0'; // no pick empties the name without asking the host
    expected.focusArea = 0.5;
    expected.blurAmount = 2;

    EXPECT_EQ(f.run(), ACTIVATE_OK);
    EXPECT_TRUE(sameSettings(f.settings, expected));
    EXPECT_TRUE(f.services.reportedErrors().empty());
}

TEST(PanelReadBack, AHostNameLongerThanTheFieldIsCut) {
    for (size_t length : {255u, 256u, 300u}) {
        SCOPED_TRACE(std::to_string(length) + " characters");
        PanelFixture f;
        std::string longName(length, 'n');
        // Every tenth character is a capital that moves through the alphabet: index 0 is A, 10 is
        // B, 250 is Z and 260 is A again. In a run of equal letters, text copied from the wrong
        // offset would look right.
        for (size_t i = 0; i < length; i += 10)
            longName[i] = static_cast<char>('A' + i / 10 % 26);
        const ItemId longItem = f.scene.addObject(longName, 0.0, 0.0, 1.0);
        storedSettings(f.settings);
        f.user.pickItem(NEAR_LIST, longItem);
        f.user.pickItem(FAR_LIST, longItem);
        DepthBlurInstance expected = f.settings;
        // At most NAME_FIELD_SIZE - 1 characters are kept, which leaves room for the final zero
        // byte. substr returns a shorter name whole, so the same line serves all the lengths.
        setName(expected.nearName, longName.substr(0, NAME_FIELD_SIZE - 1));
        setName(expected.farName, longName.substr(0, NAME_FIELD_SIZE - 1));
        expected.nearItem = longItem;
        expected.farItem = longItem;

        EXPECT_EQ(f.run(), ACTIVATE_OK);
        EXPECT_TRUE(sameSettings(f.settings, expected));
    }
}

namespace {

// An item service whose every item is nameless: itemName answers null.
ItemId noItems(int32_t, ItemId) {
    // An id of 0 means no item, so a search by name ends at once and finds nothing. The ids stored
    // in the end can therefore come only from the user's picks.
    return 0;
}
ItemId noNextItem(ItemId) {
    return 0;
}
const char *nullName(ItemId) {
    return nullptr;
}
void originPosition(ItemId, int32_t, double, double *position) {
    // Sets all three coordinates, so a caller never reads an unset one.
    position[0] = position[1] = position[2] = 0.0;
}

} // namespace

TEST(PanelReadBack, ANullHostNameStoresEmptyText) {
    PanelFixture f;
    ItemInfoService namelessItems{};
    namelessItems.firstItem = noItems;
    namelessItems.nextItem = noNextItem;
    namelessItems.itemName = nullName;
    namelessItems.itemParam = originPosition;
    f.services.provide(SERVICE_ITEM_INFO, &namelessItems);
    // The names start as "Box" and "Wall", so the empty fields checked at the end must have been
    // written by the read-back.
    storedSettings(f.settings);
    constexpr ItemId HIGH_ITEM = 0xF0000005u; // negative as the list's 32-bit value
    f.user.pickItem(NEAR_LIST, HIGH_ITEM);
    f.user.pickItem(FAR_LIST, BOX);

    ASSERT_EQ(f.run(), ACTIVATE_OK);
    // As a signed 32-bit value this id is -268435451, and it must return as the same unsigned id.
    // Code that took only values above 0 for a pick would lose it.
    EXPECT_EQ(f.settings.nearItem, HIGH_ITEM);
    EXPECT_EQ(f.settings.nearName[0], '\0');
    EXPECT_EQ(f.settings.farItem, BOX);
    EXPECT_EQ(f.settings.farName[0], '\0');
}
