// The interface activation refuses to show the panel: a wrong version, or a
// host service it needs is missing. The instance is left as it was.
#include "panel_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace panel_testing;
using harness::PanelCallKind;

namespace {

// The ids do not belong to the names. A refresh of the ids from the names would replace both, so
// one that ran before the refusal could not pass unnoticed.
void staleSettings(DepthBlurInstance &settings) {
    setName(settings.nearName, "Box");
    setName(settings.farName, "Ghost");
    settings.nearItem = 0x777;
    settings.farItem = 0x888;
    settings.focusArea = 1.5;
    settings.blurAmount = 7;
}

// One way to be refused. setUp takes services away from a fresh fixture, and log is the complete
// list of host calls expected, not just a part of it.
struct Refusal {
    const char *condition;
    int32_t version;
    std::function<void(PanelFixture &)> setUp;
    int32_t result;
    std::vector<std::string> log;
};

const std::vector<Refusal> &refusals() {
    // The rows follow the order in which activation checks: the version first, then display info,
    // messages and panel services. It stops at the first thing missing, so each later row logs one
    // more lookup. Only the last row reports an error, since by then the messages service has been
    // found.
    static const std::vector<Refusal> rows = {
        {"version 0", 0, [](PanelFixture &) {}, ACTIVATE_BAD_VERSION, {}},
        {"version 2", 2, [](PanelFixture &) {}, ACTIVATE_BAD_VERSION, {}},
        {"version -1", -1, [](PanelFixture &) {}, ACTIVATE_BAD_VERSION, {}},
        {"version 2 without any service",
         2,
         [](PanelFixture &f) {
             // With both the version and the services wrong, the version decides the result, and
             // the empty log shows that no lookup was tried.
             f.services.provideDisplayInfo(false);
             f.services.provideMessages(false);
             f.panels.withdraw();
         },
         ACTIVATE_BAD_VERSION,
         {}},
        {"no Host Display Info",
         1,
         [](PanelFixture &f) { f.services.provideDisplayInfo(false); },
         ACTIVATE_BAD_GLOBAL,
         {"lookup Host Display Info"}},
        {"no Info Messages",
         1,
         [](PanelFixture &f) { f.services.provideMessages(false); },
         ACTIVATE_BAD_GLOBAL,
         {"lookup Host Display Info", "lookup Info Messages"}},
        {"no LWPanelServices",
         1,
         [](PanelFixture &f) { f.panels.withdraw(); },
         ACTIVATE_BAD_GLOBAL,
         {"lookup Host Display Info", "lookup Info Messages", "lookup LWPanelServices",
          "reportError Unable to activate global LWPanelServices / please add plugin lwpanels.p"}},
    };
    return rows;
}

} // namespace

TEST(InterfaceActivation, RefusesBeforeThePanelAndLeavesTheInstanceAlone) {
    for (const Refusal &row : refusals()) {
        SCOPED_TRACE(row.condition);
        PanelFixture f;
        staleSettings(f.settings);
        // The copy is taken before activation runs, so it holds the stale ids as they were set.
        const DepthBlurInstance before = f.settings;
        row.setUp(f);

        EXPECT_EQ(f.run(row.version), row.result);
        EXPECT_EQ(f.services.log().entries(), row.log);
        EXPECT_TRUE(f.panels.calls().empty());
        EXPECT_TRUE(sameSettings(f.settings, before));
    }
}

TEST(InterfaceActivation, MissingPanelServicesAreReportedOnce) {
    PanelFixture f;
    f.panels.withdraw();
    ASSERT_EQ(f.run(), ACTIVATE_BAD_GLOBAL);
    // The report arrives as two separate strings; the log in the table above shows them joined by
    // a slash.
    ASSERT_EQ(f.services.reportedErrors().size(), 1u);
    EXPECT_EQ(f.services.reportedErrors()[0].first, "Unable to activate global LWPanelServices");
    EXPECT_EQ(f.services.reportedErrors()[0].second, "please add plugin lwpanels.p");
}

namespace {

// The lookup is passed as a plain function pointer, which can carry no state of its own, so the
// count lives outside it.
int forwardedLookups = 0;

void *forwardingLookup(const char *serviceName, int32_t reserved) {
    ++forwardedLookups;
    // The host's lookup still does the work, so activation succeeds and the calls appear in the
    // host's log as well.
    return harness::HostServices::lookupFunction()(serviceName, reserved);
}

} // namespace

// The handler activation has left moduleLookup pointing at the host's usual
// lookup; the panel must go through the one its own activation was given.
TEST(InterfaceActivation, UsesTheLookupItWasGivenNotTheHandlers) {
    PanelFixture f;
    f.host.requireHandler();
    setName(f.settings.nearName, "Box");
    setName(f.settings.farName, "Ghost");
    // Ghost matches no item, so the Wall found in farName at the end can only come from this
    // choice.
    f.user.pickItem(FAR_LIST, WALL);

    ServerActivation activate =
        testing_support::moduleUnderTest().findServer("ImageFilterInterface", "Lensmist");
    // The counter is shared by the whole program and is cleared here so that it covers this
    // activation alone.
    forwardedLookups = 0;
    int32_t result;
    {
        // The lookup is reached through a static function that is not told which services to use,
        // so f.services is made current around the call.
        harness::ScopedCurrentHost scope(f.services);
        result = activate(1, forwardingLookup, &f.settings);
    }
    ASSERT_EQ(result, ACTIVATE_OK);

    // Display, messages, panels, two name searches, two name copies.
    EXPECT_EQ(f.services.log().count("lookup"), 7u);
    // The same number on both sides shows that no lookup reached the host by way of the handler's
    // older pointer.
    EXPECT_EQ(forwardedLookups, 7);
    const auto added = f.calls(PanelCallKind::AddControl);
    ASSERT_EQ(added.size(), 4u);
    // The fourth control, the slider, is left out because its first descriptor word is a number
    // and not the lookup.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(added[i].descriptor.words[0], reinterpret_cast<intptr_t>(forwardingLookup))
            << "control " << i + 1;
    // Nothing was picked in the near list, so this id comes from the search for the name Box.
    EXPECT_EQ(f.settings.nearItem, BOX);
    EXPECT_EQ(nameOf(f.settings.farName), "Wall");
}
