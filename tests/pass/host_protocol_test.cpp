// What a host sees of a frame beyond its pixels: the services asked for before
// the first row, and the scene service asked afresh on every frame.
#include "event_monitor.h"
#include "pass_host.h"

#include "host/scene_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pass_tests;

TEST(HostProtocol, ServicesAreAskedBeforeTheMonitorAndTheRows) {
    PassHost pass;
    pass.scene.addCamera("Camera", 0.0, 0.0, 0.0);
    pass.scene.addObject("Near", 0.0, 0.0, 4.0);
    pass.scene.addObject("Far", 0.0, 0.0, 8.0);
    pass.setNames("Near", "Far");
    harness::FrameBuffers frame(3, 12);
    fillFrame(frame, 1, 2, 3, 4, 6.0f);
    frame.setTracing(true);
    EventMonitor events(frame, pass.services);
    pass.run(frame, events.monitor(), 0.0, 1.0);

    const auto &log = pass.services.log().entries();
    // front() on an empty log is undefined, so the test stops here if nothing was logged.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "lookup LW Scene Info");
    EXPECT_EQ(pass.services.log().count("lookup LW Item Info"), 6u);
    // Every service call came before init, and no frame call did.
    ASSERT_FALSE(events.events.empty());
    EXPECT_EQ(events.events.front(), "init 1 @0/" + std::to_string(log.size()));
}

TEST(HostProtocol, FieldRenderingIsReadAfreshOnEveryFrame) {
    struct FrameCase {
        const char *name;
        bool withSceneInfo;
        int32_t renderOptions;
        std::vector<int32_t> rows; // of pixel (1, 2)'s box of radius 1
    };
    // The order matters: cases that expect different rows follow each other where a remembered
    // value would show. The last case withdraws the service straight after a frame with fields, so
    // options kept from that frame would still give rows 0, 2, 4.
    const FrameCase frames[] = {
        {"fields", true, RENDER_FIELDS, {0, 2, 4}},
        {"frames", true, 0, {1, 2, 3}},
        {"every other option", true, ~static_cast<int32_t>(RENDER_FIELDS), {1, 2, 3}},
        {"fields among other options", true, -1, {0, 2, 4}},
        {"no scene service", false, RENDER_FIELDS, {1, 2, 3}},
    };
    PassHost pass;
    pass.setBlur(0.0, 1);
    // The log belongs to the pass and grows across the frames, so the expected count grows by one
    // per frame, including the frame whose service is withdrawn.
    size_t lookups = 0;
    for (const FrameCase &c : frames) {
        SCOPED_TRACE(c.name);
        pass.scene.setRenderOptions(c.renderOptions);
        if (c.withSceneInfo)
            pass.services.provide(SERVICE_SCENE_INFO, pass.scene.sceneInfo());
        else
            pass.services.withdraw(SERVICE_SCENE_INFO);

        harness::FrameBuffers frame(3, 6);
        fillFrame(frame, 1, 2, 3, 4, 1.0f);
        // Index 7 is pixel (1, 2) in a frame 3 wide. Its depth alone lies in front of the default
        // near bound of 0, so it is the pixel that gets blurred.
        frame.depth()[2 * 3 + 1] = -1.0f;
        frame.setTracing(true);
        pass.run(frame);
        ++lookups;

        const std::vector<PixelSamples> pixels = samplesPerPixel(frame.trace());
        const PixelSamples *box = samplesAt(pixels, 1, 2);
        ASSERT_NE(box, nullptr);
        // Each row is fetched for three columns and the whole box once per channel, which makes 27
        // entries: with fields 0,0,0,2,2,2,4,4,4, three times over.
        std::vector<int32_t> expected;
        for (int channel = 0; channel < 3; ++channel)
            for (int32_t row : c.rows)
                expected.insert(expected.end(), 3, row);
        EXPECT_EQ(box->rows, expected);
        EXPECT_EQ(pass.services.log().count("lookup LW Scene Info"), lookups);
        // One alpha write for each of the 3 * 6 pixels, blurred or sharp.
        EXPECT_EQ(frame.counters().putAlpha, 18u);
    }
}
