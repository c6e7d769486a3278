// A host with a scene of two objects, scripted panel services and one
// instance record for the options panel to edit.
#ifndef LENSMIST_TESTS_PANEL_PANEL_FIXTURE_H
#define LENSMIST_TESTS_PANEL_PANEL_FIXTURE_H

#include "support/test_module.h"

#include "harness/panel_host.h"
#include "harness/scene.h"
#include "instance/depth_blur_instance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace panel_testing {

constexpr char NEAR_LIST[] = "Near focus object";
constexpr char FAR_LIST[] = "Far focus object";
constexpr char FOCUS_AREA_FIELD[] = "Depth of focus area";
constexpr char BLUR_SLIDER[] = "Amount of blur";

constexpr ItemId BOX = harness::FIRST_OBJECT_ID;
constexpr ItemId WALL = harness::FIRST_OBJECT_ID + 1;

// A record as createInstance leaves it.
DepthBlurInstance newSettings();
void setName(char (&field)[NAME_FIELD_SIZE], const std::string &name);
// The field's text up to its first zero byte, never past the field.
std::string nameOf(const char (&field)[NAME_FIELD_SIZE]);

// Field by field; names as whole fields, focusArea bit for bit.
testing::AssertionResult sameSettings(const DepthBlurInstance &actual,
                                      const DepthBlurInstance &expected);

intptr_t lookupWord();

struct PanelFixture {
    harness::HostServices services;
    harness::Scene scene;
    harness::ScriptedUser user;
    harness::PanelHost panels{services, user};
    harness::FilterHost host{testing_support::moduleUnderTest(), services};
    DepthBlurInstance settings = newSettings();

    PanelFixture();
    int32_t run(int32_t version = 1) { return host.activateInterface(&settings, version); }
    std::vector<harness::PanelCall> calls(harness::PanelCallKind kind) const {
        return panels.callsOf(kind);
    }
};

} // namespace panel_testing

#endif
