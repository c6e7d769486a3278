// How the panel is built, filled and placed, as the panel services see it.
#include "panel_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace panel_testing;
using harness::PanelCall;
using harness::PanelCallKind;

namespace {

// What one AddControl call should carry: the control's type and label, then the descriptor's kind
// and its four words.
struct ExpectedControl {
    const char *typeName;
    const char *label;
    int32_t kind;
    intptr_t words[4];
};

} // namespace

// The float field's descriptor is the far list's with only the kind changed,
// and each activation writes the lists' words afresh over the slider's.
TEST(PanelBuild, MakesTheFourControlsWithTheirDescriptorWords) {
    // The lists and the float field carry the address of the host's lookup in their first word, so
    // it cannot be written as a constant.
    const intptr_t lookup = lookupWord();
    const ExpectedControl expected[] = {
        {"LWListControl", NEAR_LIST, DESC_ITEM_LIST, {lookup, 0, 0, 0}},
        {"LWListControl", FAR_LIST, DESC_ITEM_LIST, {lookup, 0, 0, 0}},
        {"FloatControl", FOCUS_AREA_FIELD, DESC_FLOAT, {lookup, 0, 0, 0}},
        {"MiniSliderControl", BLUR_SLIDER, DESC_MINI_SLIDER, {40, 0, 10, 0}},
    };
    PanelFixture f;
    // With the panel cancelled, the settings stay as they were and both activations start alike.
    // The second one is needed to show that nothing of the slider's words remains in the lists'
    // descriptors.
    f.user.cancel();
    ASSERT_EQ(f.run(), ACTIVATE_OK);
    ASSERT_EQ(f.run(), ACTIVATE_OK);

    const auto created = f.calls(PanelCallKind::CreatePanel);
    ASSERT_EQ(created.size(), 2u);
    const auto added = f.calls(PanelCallKind::AddControl);
    ASSERT_EQ(added.size(), 8u);
    for (int activation = 0; activation < 2; ++activation) {
        SCOPED_TRACE("activation " + std::to_string(activation + 1));
        EXPECT_EQ(created[activation].text, "Velmoras' Lensmist filter");
        EXPECT_TRUE(created[activation].ownRecord);
        for (size_t i = 0; i < 4; ++i) {
            // The calls lie in one flat list, four for each activation: the float field of the
            // second is at 1 * 4 + 2 = 6.
            const PanelCall &call = added[activation * 4 + i];
            SCOPED_TRACE(expected[i].label);
            // Panels are numbered from 1 across both activations, so the second must be a new
            // panel and not the first one again.
            EXPECT_EQ(call.panel, activation + 1);
            EXPECT_EQ(call.text, expected[i].typeName);
            EXPECT_EQ(call.label, expected[i].label);
            EXPECT_EQ(call.descriptor.kind, expected[i].kind);
            for (size_t w = 0; w < 4; ++w)
                EXPECT_EQ(call.descriptor.words[w], expected[i].words[w]) << "word " << w + 1;
        }
    }
}

TEST(PanelBuild, ShowsTheRefreshedIdsAndTheSettings) {
    PanelFixture f;
    // The lower-case name must still find the item called Wall: the search by name ignores case,
    // and the id shown below is WALL.
    setName(f.settings.nearName, "wall");
    setName(f.settings.farName, "Ghost");
    f.settings.farItem = BOX; // stale: the name no longer matches anything
    f.settings.focusArea = -0.125;
    f.settings.blurAmount = -9;
    f.user.cancel();
    ASSERT_EQ(f.run(), ACTIVATE_OK);

    const auto shown = f.calls(PanelCallKind::SetValue);
    ASSERT_EQ(shown.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // Controls are numbered from 1 in the order they were added, so this also fixes the order
        // in which the values are set.
        EXPECT_EQ(shown[i].control, static_cast<int>(i) + 1);
        EXPECT_EQ(shown[i].code, CONTROL_VALUE);
    }
    EXPECT_EQ(shown[0].value.type, VALUE_INT);
    EXPECT_EQ(shown[0].value.intValue, static_cast<int32_t>(WALL));
    EXPECT_EQ(shown[1].value.type, VALUE_INT);
    // A name that matches nothing shows as 0, and the stale BOX id must not come through.
    EXPECT_EQ(shown[1].value.intValue, 0);
    EXPECT_EQ(shown[2].value.type, VALUE_FLOAT);
    EXPECT_EQ(shown[2].value.floatValue, -0.125);
    EXPECT_EQ(shown[3].value.type, VALUE_INT);
    // The stored amount is shown as it is, even when negative, without being forced into a range.
    EXPECT_EQ(shown[3].value.intValue, -9);
}

namespace {

// Screen and panel sizes, with the position expected for the panel's corner.
struct Placement {
    int32_t screenWidth, screenHeight, panelWidth, panelHeight;
    int32_t x, y;
};

constexpr int32_t I32_MAX = std::numeric_limits<int32_t>::max();
constexpr int32_t I32_MIN = std::numeric_limits<int32_t>::min();

// Each coordinate is half the difference between screen and panel: (1024 - 300) / 2 = 362 and (768
// - 200) / 2 = 284. In the third row -5 / 2 gives -2 and -7 / 2 gives -3, where a shift would
// round down to -3 and -4. In the last row the difference is 4294967295 across and its negative
// down, and halving brings both back into 32 bits.
const Placement placements[] = {
    {1024, 768, 300, 200, 362, 284},
    {1024, 768, 1027, 200, -1, 284}, // 3 wider than the screen: truncated toward zero
    {640, 480, 645, 487, -2, -3},
    {300, 200, 300, 200, 0, 0},
    {I32_MAX, I32_MIN, I32_MIN, I32_MAX, I32_MAX, -I32_MAX}, // the difference needs 33 bits
};

} // namespace

TEST(PanelBuild, CentresThePanelWithTruncatingDivision) {
    for (const Placement &row : placements) {
        SCOPED_TRACE(std::to_string(row.screenWidth) + "x" + std::to_string(row.screenHeight) +
                     " screen, " + std::to_string(row.panelWidth) + "x" +
                     std::to_string(row.panelHeight) + " panel");
        PanelFixture f;
        f.panels.setScreenSize(row.screenWidth, row.screenHeight);
        f.panels.setPanelSize(row.panelWidth, row.panelHeight);
        // Placement takes place before the panel opens, so a cancelled panel is enough to see it.
        f.user.cancel();
        ASSERT_EQ(f.run(), ACTIVATE_OK);

        const auto asked = f.calls(PanelCallKind::GetPanelValue);
        // The size is asked of the panel after it is built, the width before the height, and the
        // position is set in the same order.
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].code, PANEL_WIDTH);
        EXPECT_EQ(asked[1].code, PANEL_HEIGHT);
        const auto placed = f.calls(PanelCallKind::SetPanelValue);
        ASSERT_EQ(placed.size(), 2u);
        EXPECT_EQ(placed[0].code, PANEL_X);
        EXPECT_EQ(placed[0].integer, row.x);
        EXPECT_EQ(placed[1].code, PANEL_Y);
        EXPECT_EQ(placed[1].integer, row.y);
    }
}

TEST(PanelBuild, CallsTheHostInOrder) {
    PanelFixture f;
    setName(f.settings.nearName, "Box");
    setName(f.settings.farName, "Wall");
    f.settings.focusArea = 2.5;
    // The two picks swap the items the lists start with, so a value read from the wrong list would
    // change the log.
    f.user.pickItem(NEAR_LIST, WALL);
    f.user.pickItem(FAR_LIST, BOX);
    f.user.setFloat(FOCUS_AREA_FIELD, 7.25);
    f.user.setInt(BLUR_SLIDER, 6);
    ASSERT_EQ(f.run(), ACTIVATE_OK);

    const std::string box = std::to_string(BOX);
    const std::string wall = std::to_string(WALL);
    // The search for Box stops at the first item, while the one for Wall has to step on to the
    // second. The panel is placed before it opens. After it closes, each list's value is read and
    // its item's name looked up before the next control is read, and the panel is destroyed last.
    const std::vector<std::string> expected = {
        "lookup Host Display Info",
        "lookup Info Messages",
        "lookup LWPanelServices",
        "screenSize",
        "lookup LW Item Info",
        "firstItem 0",
        "itemName 0x10000001",
        "lookup LW Item Info",
        "firstItem 0",
        "itemName 0x10000001",
        "nextItem 0x10000001",
        "itemName 0x10000002",
        "createPanel Velmoras' Lensmist filter",
        "addControl P1 LWListControl / Near focus object / 16 lookup 0 0 0",
        "addControl P1 LWListControl / Far focus object / 16 lookup 0 0 0",
        "addControl P1 FloatControl / Depth of focus area / 3 lookup 0 0 0",
        "addControl P1 MiniSliderControl / Amount of blur / 15 40 0 10 0",
        "setValue P1.C1 4 int " + box,
        "setValue P1.C2 4 int " + wall,
        "setValue P1.C3 4 float 2.5",
        "setValue P1.C4 4 int 3",
        "getPanelValue P1 2 -> 300",
        "getPanelValue P1 3 -> 200",
        "setPanelValue P1 0 362",
        "setPanelValue P1 1 284",
        "openPanel P1 3 -> 1",
        "getValue P1.C1 4 -> int " + wall,
        "lookup LW Item Info",
        "itemName 0x10000002",
        "getValue P1.C2 4 -> int " + box,
        "lookup LW Item Info",
        "itemName 0x10000001",
        "getValue P1.C3 4 -> float 7.25",
        "getValue P1.C4 4 -> int 6",
        "destroyPanel P1",
    };
    EXPECT_EQ(f.services.log().entries(), expected);
    // The log holds text only, so this separately checks that each call named a panel or control
    // the fake services know.
    for (const PanelCall &call : f.panels.calls())
        EXPECT_TRUE(call.knownTarget);
}

// The value records are the module's own, kept from one activation to the
// next: their type words come with the freshly loaded module, and the module
// writes and reads only the value field that the type names.
TEST(PanelBuild, ValueRecordsKeepTheirTypesAndOnlyTheirValueFieldIsWritten) {
    // The records live inside the module and keep what earlier activations left there. Only a
    // newly loaded copy still has them in their first state, whichever tests ran before.
    auto fresh = testing_support::loadFreshModuleCopy();
    PanelFixture f;
    harness::FilterHost freshHost(*fresh, f.services); // its handler never activated
    constexpr int32_t MARKER = 0x5A5A5A5A;
    // Has the fake host write the marker into the field that the type does not name, where the
    // module should neither read it nor clear it.
    f.panels.markOtherValueField(true, MARKER);
    f.settings.focusArea = 4.0;

    ASSERT_EQ(freshHost.activateInterface(&f.settings), ACTIVATE_OK);
    ASSERT_EQ(freshHost.activateInterface(&f.settings), ACTIVATE_OK);

    const auto shown = f.calls(PanelCallKind::SetValue);
    // Two activations show four values each, so indices 0 to 3 belong to the first and 4 to 7 to
    // the second.
    ASSERT_EQ(shown.size(), 8u);
    const int32_t types[] = {VALUE_INT, VALUE_INT, VALUE_FLOAT, VALUE_INT};
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("setValue " + std::to_string(i + 1));
        EXPECT_EQ(shown[i].value.type, types[i % 4]);
    }
    // First activation: the records as loaded.
    EXPECT_EQ(shown[2].value.intValue, 0);
    // An integer record's unused float field is checked as well: it is still zero as loaded,
    // because nothing has been left in it yet.
    EXPECT_EQ(shown[0].value.floatValue, 0.0);
    // Second: what the host left beside the value fields is still there.
    EXPECT_EQ(shown[6].value.intValue, MARKER);
    // The named field is written afresh, while the marker beside it stays.
    EXPECT_EQ(shown[6].value.floatValue, 4.0);
    // These are the second activation's three integer controls; index 6 is the float field,
    // checked above. The marker fits a double exactly, so it can be compared with ==.
    for (size_t i : {4u, 5u, 7u})
        EXPECT_EQ(shown[i].value.floatValue, static_cast<double>(MARKER)) << "setValue " << i + 1;
    // Had the module read the wrong field of a record, the marker would have ended up in these
    // settings.
    EXPECT_EQ(f.settings.focusArea, 4.0);
    EXPECT_EQ(f.settings.blurAmount, 3);
}
