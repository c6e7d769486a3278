// The panel or one of its controls cannot be made: the panel is destroyed if
// it was made, the user is told once, and only the item ids have changed.
#include "panel_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace panel_testing;
using harness::PanelCallKind;

namespace {

// One way for the making to fail. failedAddControls holds 1-based positions in the sequence of
// addControl calls, which runs near list, far list, float field, slider, so {3} makes only the
// float field fail.
struct MakingFailure {
    const char *condition;
    bool failCreatePanel;
    std::vector<int> failedAddControls;
};

const MakingFailure makingFailures[] = {
    {"createPanel returns null", true, {}},      {"the near list cannot be made", false, {1}},
    {"the far list cannot be made", false, {2}}, {"the float field cannot be made", false, {3}},
    {"the slider cannot be made", false, {4}},   {"no control can be made", false, {1, 2, 3, 4}},
};

// controlNumber counts from 1 like the row's list, so callers with a 0-based index must add 1. For
// {2} the answer is true for the second control only, and an empty list gives false throughout.
bool fails(const MakingFailure &row, size_t controlNumber) {
    for (int n : row.failedAddControls)
        if (static_cast<size_t>(n) == controlNumber)
            return true;
    return false;
}

} // namespace

TEST(PanelFailure, DestroysThePanelReportsOnceAndKeepsOnlyTheRefreshedIds) {
    for (const MakingFailure &row : makingFailures) {
        SCOPED_TRACE(row.condition);
        PanelFixture f;
        setName(f.settings.nearName, "Box");
        setName(f.settings.farName, "Ghost");
        f.settings.nearItem = 0x777;
        f.settings.farItem = 0x888;
        f.settings.focusArea = 1.5;
        f.settings.blurAmount = 7;
        // The copy is taken after the settings are filled and before the run, so whatever is not
        // overridden below has to survive unchanged. "Box" names an object of the scene, so the
        // stale 0x777 becomes BOX; "Ghost" names none, so 0x888 becomes 0.
        DepthBlurInstance expected = f.settings;
        expected.nearItem = BOX;
        expected.farItem = 0;
        f.panels.failCreatePanel(row.failCreatePanel);
        for (int n : row.failedAddControls)
            f.panels.failAddControl(n);

        EXPECT_EQ(f.run(), ACTIVATE_BAD_GLOBAL);
        EXPECT_TRUE(sameSettings(f.settings, expected));

        ASSERT_EQ(f.services.reportedErrors().size(), 1u);
        EXPECT_EQ(f.services.reportedErrors()[0].first, "Error creating panel");
        EXPECT_EQ(f.services.reportedErrors()[0].second, "Unable to create panel");

        EXPECT_EQ(f.panels.count(PanelCallKind::CreatePanel), 1u);
        // Four calls are expected even when the first control fails, so one failure must not stop
        // the others from being tried. Without a panel there is nothing to add controls to and
        // nothing to destroy.
        EXPECT_EQ(f.panels.count(PanelCallKind::AddControl), row.failCreatePanel ? 0u : 4u);
        EXPECT_EQ(f.panels.count(PanelCallKind::DestroyPanel), row.failCreatePanel ? 0u : 1u);
        // Any of these calls would mean that a panel with missing controls was filled, read or
        // shown to the user.
        for (PanelCallKind kind :
             {PanelCallKind::SetValue, PanelCallKind::GetValue, PanelCallKind::GetPanelValue,
              PanelCallKind::SetPanelValue, PanelCallKind::OpenPanel})
            EXPECT_EQ(f.panels.count(kind), 0u) << "call kind " << static_cast<int>(kind);

        const std::vector<std::string> &log = f.services.log().entries();
        ASSERT_GE(log.size(), 2u);
        // The last two entries fix the order: the panel is destroyed first and the user is told
        // afterwards.
        EXPECT_EQ(log.back(), "reportError Error creating panel / Unable to create panel");
        if (row.failCreatePanel) {
            EXPECT_EQ(log[log.size() - 2], "createPanel Velmoras' Lensmist filter -> null");
        } else {
            EXPECT_EQ(log[log.size() - 2], "destroyPanel P1");
            ASSERT_EQ(f.panels.panels().size(), 1u);
            EXPECT_TRUE(f.panels.panels()[0]->destroyed);
            // Checks the script itself: exactly the controls named in the row came back null.
            // Index 0 is control 1, hence i + 1.
            const auto added = f.calls(PanelCallKind::AddControl);
            for (size_t i = 0; i < added.size(); ++i)
                EXPECT_EQ(added[i].returnedNull, fails(row, i + 1)) << "control " << i + 1;
        }
        for (const harness::PanelCall &call : f.panels.calls())
            EXPECT_TRUE(call.knownTarget);
    }
}
