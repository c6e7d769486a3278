// Focus objects found by name and their depths, read back from which depths
// the pass keeps sharp and from the calls it makes into the host.
#include "pass_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace pass_tests;

namespace {

constexpr float LARGEST_FLOAT = std::numeric_limits<float>::max();
constexpr float INF_F = std::numeric_limits<float>::infinity();

// The next float towards minus infinity; below(0.0f) is the smallest negative denormal, which
// already counts as in front of depth 0.
float below(float value) {
    return std::nextafter(value, -INF_F);
}
float above(float value) {
    return std::nextafter(value, INF_F);
}

// For each probe depth, whether the pass copies it (true) or blurs it.
std::vector<bool> sharpness(PassHost &pass, const std::vector<float> &depths,
                            double startTime = 0.0, double endTime = 1.0) {
    // One pixel per probe in a single row, so the result has the order of the probes.
    harness::FrameBuffers frame(static_cast<int32_t>(depths.size()), 1);
    fillFrame(frame, 1, 2, 3, 4, 0.0f);
    // This has to follow fillFrame, which sets one depth for the whole frame.
    frame.depth() = depths;
    frame.setTracing(true);
    // With focus area 0 there is no ramp: a depth one float step outside the focus gets the full
    // radius 1, so its pixel fetches samples.
    pass.setBlur(0.0, 1);
    pass.run(frame, nullptr, startTime, endTime);
    std::vector<bool> sharp;
    // A copied pixel fetches no sample, so an empty list of rows means sharp.
    for (const PixelSamples &pixel : samplesPerPixel(frame.trace()))
        sharp.push_back(pixel.rows.empty());
    return sharp;
}

// The probes around a near depth N: just in front, at N, just behind.
std::vector<bool> nearProbe(PassHost &pass, float nearDepth) {
    return sharpness(pass, {below(nearDepth), nearDepth, above(nearDepth)});
}

// What the three probes around a depth give when only that one focus object is named. The other
// end is then at its default, 0 for near or the largest double for far, and the probes on that
// side stay sharp.
const std::vector<bool> AT_NEAR = {false, true, true};
const std::vector<bool> AT_FAR = {true, true, false};

} // namespace

TEST(FocusDepths, EmptyNamesGiveTheDefaultsWithoutAskingForItems) {
    PassHost pass;
    pass.scene.addCamera("Camera", 0.0, 0.0, 3.0);
    // Were it picked, the near depth would be 9 - 3 = 6 and the probe at 0 would blur.
    pass.scene.addObject("", 0.0, 0.0, 9.0); // an unnamed object is not picked by an empty name
    pass.setNames("", "");
    // Stale ids are planted so that the zeros expected below prove the pass resets them, not that
    // they were zero from the start.
    pass.settings().nearItem = 0x10000001u;
    pass.settings().farItem = 0x12345678u;
    // The largest float is sharp and infinity is not, so the default far depth is finite yet no
    // smaller than any finite float.
    EXPECT_EQ(sharpness(pass, {below(0.0f), 0.0f, LARGEST_FLOAT, INF_F}),
              (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(pass.settings().nearItem, 0u);
    EXPECT_EQ(pass.settings().farItem, 0u);
    EXPECT_EQ(pass.services.log().entries(), std::vector<std::string>{"lookup LW Scene Info"});
}

// The expected depth is the mean of |object z - camera z| at the start and end times; x and y play
// no part.
TEST(FocusDepths, DepthIsTheZDistanceToTheFirstCamera) {
    struct DepthCase {
        const char *name;
        std::vector<harness::PositionKey> camera;
        std::vector<harness::PositionKey> object;
        double startTime, endTime;
        float depth;
    };
    // Keys are time, x, y, z, with straight-line motion between them: from z 2 to 4, time 0.5
    // gives 3 and time 1 gives 4, mean 3.5. In the crossing case the distances are 1 and 1, mean
    // 1; averaging the positions before taking the distance would give 0.
    const DepthCase cases[] = {
        {"object at z 10, camera at z -5, any x and y",
         {{0, 40, -7, -5}},
         {{0, -3, 100, 10}},
         0,
         1,
         15},
        {"object moving from z 2 to z 4", {{0, 0, 0, 0}}, {{0, 0, 0, 2}, {1, 5, 5, 4}}, 0, 1, 3},
        {"mean of the start and end depths",
         {{0, 0, 0, 0}},
         {{0, 0, 0, 2}, {1, 0, 0, 4}},
         0.5,
         1,
         3.5},
        {"object crossing the camera's z", {{0, 0, 0, 7}}, {{0, 0, 0, 6}, {1, 0, 0, 8}}, 0, 1, 1},
        {"camera moving past a still object",
         {{0, 0, 0, 1}, {1, 0, 0, 5}},
         {{0, 0, 0, 3}},
         0,
         1,
         2},
        {"object beside the camera", {{0, 0, 0, 4}}, {{0, 50, 50, 4}}, 0, 1, 0},
    };
    for (const DepthCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool asNear : {true, false}) {
            PassHost pass;
            pass.scene.addCamera("Camera", c.camera);
            pass.scene.addCamera("Second camera", 0.0, 0.0, 1000.0); // only the first counts
            // Comes before the focus object, so the search has to go past an object whose name
            // differs.
            pass.scene.addObject("Other", 0.0, 0.0, 50.0);
            const ItemId focus = pass.scene.addObject("Focus", c.object);
            pass.setNames(asNear ? "Focus" : "", asNear ? "" : "Focus");
            const std::vector<float> probes = {below(c.depth), c.depth, above(c.depth)};
            // As the far depth, 0 meets the default near depth 0.
            const std::vector<bool> atFar =
                c.depth > 0.0f ? AT_FAR : std::vector<bool>{false, true, false};
            // Each depth is tried in both slots, since near and far are looked up separately and
            // must follow the same rule.
            EXPECT_EQ(sharpness(pass, probes, c.startTime, c.endTime), asNear ? AT_NEAR : atFar);
            EXPECT_EQ(asNear ? pass.settings().nearItem : pass.settings().farItem, focus);
            EXPECT_EQ(asNear ? pass.settings().farItem : pass.settings().nearItem, 0u);
        }
    }
}

TEST(FocusDepths, NamesMatchWithoutRegardToCaseAndTheFirstOfEqualNamesWins) {
    PassHost pass;
    pass.scene.addCamera("Camera", 0.0, 0.0, 0.0);
    const ItemId cone = pass.scene.addObject("Cone", 0.0, 0.0, 6.0);
    const ItemId firstBall = pass.scene.addObject("Ball", 0.0, 0.0, 11.0);
    pass.scene.addObject("ball", 0.0, 0.0, 13.0);
    pass.scene.addObject("BALL", 0.0, 0.0, 17.0);
    pass.setNames("cONE", "bAlL");
    // The far depth must be 11: had "ball" at 13 or "BALL" at 17 won, the probe just above 11
    // would be sharp.
    EXPECT_EQ(sharpness(pass, {below(6.0f), 6.0f, 11.0f, above(11.0f)}),
              (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(pass.settings().nearItem, cone);
    EXPECT_EQ(pass.settings().farItem, firstBall);
}

// Names are the host's Windows-1252 bytes; they match as lstrcmpiA compares
// them, which folds the letters of ASCII, of Latin-1 and the few of 0x80..0x9F.
TEST(FocusDepths, NamesMatchByWindows1252LetterCase) {
    struct NamePair {
        const char *what;
        const char *sceneName;
        const char *storedName;
        bool match;
    };
    // The pairs rule out simple shortcuts. S caron differs from its capital by 0x10 and Y
    // diaeresis by 0x60, so folding bit 0x20 alone would miss them; sharp s, the multiplication
    // sign, @ and [ differ from their partners by just that bit and still must not match.
    const NamePair pairs[] = {
        {"E acute", "Caf\xE9", "CAF\xC9", true},
        {"S caron", "\x8A", "\x9A", true},
        {"OE ligature", "\x8C", "\x9C", true},
        {"Z caron", "\x8E", "\x9E", true},
        {"Y diaeresis", "\x9F", "\xFF", true},
        {"A grave, the first Latin-1 capital", "\xC0", "\xE0", true},
        {"thorn, the last Latin-1 capital", "\xDE", "\xFE", true},
        {"ASCII from A to Z", "Azimuth Z", "aZIMUTH z", true},
        {"sharp s is no capital of y diaeresis", "\xDF", "\xFF", false},
        {"multiplication sign is no capital of division sign", "\xD7", "\xF7", false},
        {"A diaeresis is not A", "\xC4", "A", false},
        {"at sign is no capital of grave accent", "@", "`", false},
        {"left bracket is no capital of left brace", "[", "{", false},
    };
    for (const NamePair &pair : pairs) {
        SCOPED_TRACE(pair.what);
        // Each way round: the scene holds one name, the instance the other.
        for (bool swapped : {false, true}) {
            PassHost pass;
            pass.scene.addCamera("Camera", 0.0, 0.0, 0.0);
            const ItemId object =
                pass.scene.addObject(swapped ? pair.storedName : pair.sceneName, 0.0, 0.0, 5.0);
            pass.setNames(swapped ? pair.sceneName : pair.storedName, "");
            // AT_NEAR serves both outcomes, because only the probed depth changes: 5 when the name
            // is found, the default near depth 0 when it is not.
            EXPECT_EQ(nearProbe(pass, pair.match ? 5.0f : 0.0f), AT_NEAR);
            EXPECT_EQ(pass.settings().nearItem, pair.match ? object : 0u);
        }
    }
}

TEST(FocusDepths, SameObjectNearAndFarKeepsOnlyItsDepthSharp) {
    PassHost pass;
    pass.scene.addCamera("Camera", 0.0, 0.0, -2.0);
    const ItemId both = pass.scene.addObject("Both", 0.0, 0.0, 5.0);
    pass.setNames("Both", "both");
    // The depth is 5 - (-2) = 7 at both ends, so the focus shrinks to a single value and a float
    // step either way blurs.
    EXPECT_EQ(sharpness(pass, {below(7.0f), 7.0f, above(7.0f)}),
              (std::vector<bool>{false, true, false}));
    EXPECT_EQ(pass.settings().nearItem, both);
    EXPECT_EQ(pass.settings().farItem, both);
}

TEST(FocusDepths, IdsAreFoundAgainOnEveryFrame) {
    PassHost pass;
    pass.scene.addCamera("Camera", 0.0, 0.0, 0.0);
    const ItemId near = pass.scene.addObject("Near", 0.0, 0.0, 4.0);
    pass.setNames("Near", "");
    EXPECT_EQ(nearProbe(pass, 4.0f), AT_NEAR);
    EXPECT_EQ(pass.settings().nearItem, near);

    // The stored id still names an object, but the name no longer does.
    pass.setNames("Renamed", "");
    // Both slots get an id that is valid in the scene. If the pass used a stored id without
    // looking up the name, the near depth would still be 4 and the probe at 0 would blur.
    pass.settings().nearItem = near;
    pass.settings().farItem = near;
    EXPECT_EQ(nearProbe(pass, 0.0f), AT_NEAR); // the default near depth
    EXPECT_EQ(pass.settings().nearItem, 0u);
    EXPECT_EQ(pass.settings().farItem, 0u);
}

TEST(FocusDepths, WithoutTheItemServiceTheDefaultsApply) {
    PassHost pass(/*withSceneInfo=*/true, /*withItemInfo=*/false);
    pass.scene.addCamera("Camera", 0.0, 0.0, 0.0);
    pass.scene.addObject("Near", 0.0, 0.0, 4.0);
    pass.scene.addObject("Far", 0.0, 0.0, 8.0);
    pass.setNames("Near", "Far");
    pass.settings().nearItem = 0x10000001u;
    // Had the objects been found, 0 would lie in front of the near depth 4 and 9 behind the far
    // depth 8; both are sharp under the defaults.
    EXPECT_EQ(sharpness(pass, {below(0.0f), 0.0f, 9.0f, LARGEST_FLOAT, INF_F}),
              (std::vector<bool>{false, true, true, true, false}));
    EXPECT_EQ(pass.settings().nearItem, 0u);
    EXPECT_EQ(pass.settings().farItem, 0u);
    // The item service is asked for once per name and not again for depths, since no object was
    // found to measure.
    EXPECT_EQ(pass.services.log().entries(),
              (std::vector<std::string>{"lookup LW Scene Info", "lookup LW Item Info",
                                        "lookup LW Item Info"}));
}

TEST(FocusDepths, WithoutACameraTheOriginStandsInAndItemZeroIsNeverAsked) {
    PassHost pass;
    pass.scene.addObject("Near", 3.0, 3.0, -6.0);
    pass.setNames("Near", "");
    // With the origin in place of the camera, the object at z -6 has depth |-6 - 0| = 6.
    EXPECT_EQ(nearProbe(pass, 6.0f), AT_NEAR);
    for (const std::string &call : pass.services.log().entries())
        EXPECT_EQ(call.find("0x00000000"), std::string::npos) << call;
    // One position read at the start and one at the end of the frame, both for the object; a
    // camera would add two more.
    EXPECT_EQ(pass.services.log().count("itemParam"), 2u);
}

TEST(FocusDepths, NameFieldWithoutAZeroByteIsReadToItsEndOnly) {
    PassHost pass;
    pass.scene.addCamera("Camera", 0.0, 0.0, 0.0);
    const std::string full(NAME_FIELD_SIZE, 'A');
    // A search that ran on into the far name would match this one first.
    pass.scene.addObject(full + "B", 0.0, 0.0, 9.0);
    const ItemId exact = pass.scene.addObject(full, 0.0, 0.0, 3.0);
    pass.setNames("", "B");
    // This fills the whole field, terminator included, so it must come after setNames, which would
    // write the field anew.
    std::memset(pass.settings().nearName, 'A', NAME_FIELD_SIZE);
    // Depth 3 belongs to the object whose name is exactly the field's bytes; the longer name would
    // give 9.
    EXPECT_EQ(nearProbe(pass, 3.0f), AT_NEAR);
    EXPECT_EQ(pass.settings().nearItem, exact);
}

TEST(FocusDepths, HostCallsComeInTheirOrder) {
    PassHost pass;
    pass.scene.addCamera("Camera", 0.0, 0.0, 1.0);
    pass.scene.addObject("Ground", 0.0, 0.0, 2.0);
    pass.scene.addObject("Near", 0.0, 0.0, 4.0);
    pass.setNames("near", "Missing");
    harness::FrameBuffers frame(2, 2);
    fillFrame(frame, 0, 0, 0, 0, 3.0f);
    // Start and end times differ from each other and from 0 and 1, so the log shows which time
    // each read was made for.
    pass.run(frame, nullptr, 0.25, 0.75);
    // A search stops at its first match, so the near name asks for no item after 0x10000002, while
    // the missing far name goes on until the list ends. Each depth reads the object before the
    // camera, and the far slot, with no object, adds no depth calls.
    const std::vector<std::string> expected = {
        "lookup LW Scene Info",
        // the near name
        "lookup LW Item Info",
        "firstItem 0",
        "itemName 0x10000001",
        "nextItem 0x10000001",
        "itemName 0x10000002",
        // the far name, which no object has
        "lookup LW Item Info",
        "firstItem 0",
        "itemName 0x10000001",
        "nextItem 0x10000001",
        "itemName 0x10000002",
        "nextItem 0x10000002",
        // the near depth at the start and at the end of the frame
        "lookup LW Item Info",
        "firstItem 2",
        "itemParam 0x10000002 8 0.25",
        "itemParam 0x30000001 8 0.25",
        "lookup LW Item Info",
        "firstItem 2",
        "itemParam 0x10000002 8 0.75",
        "itemParam 0x30000001 8 0.75",
    };
    EXPECT_EQ(pass.services.log().entries(), expected);
}

// The depths are those of IEEE double arithmetic also at the ends of its
// range, where the x87's wider register exponent would keep a sum that
// overflows finite, or a half below the smallest double apart from zero.
TEST(FocusDepths, AtTheEndsOfTheDoubleRangeTheyAreThoseOfDoubleArithmetic) {
    constexpr double TINIEST = std::numeric_limits<double>::denorm_min();
    struct RangeCase {
        const char *name;
        std::vector<harness::PositionKey> camera;
        std::vector<harness::PositionKey> object;
        const char *nearName;
        const char *farName;
        std::vector<float> probes;
        std::vector<bool> sharp;
    };
    // In the first case 1e308 + 1e308 overflows, in the second 1.5e308 + 1.5e308 does before it is
    // halved; halving each depth first would stay finite and blur the infinite probe. In the last,
    // depths 4.9e-324 and 0 have a mean that rounds to 0; kept above zero, it would put the probes
    // at -0.0 and 0.0 in front of the near depth and blur them.
    const RangeCase cases[] = {
        {"a distance beyond the largest double is infinite",
         {{0, 0, 0, -1e308}},
         {{0, 0, 0, 1e308}},
         "",
         "Focus",
         {LARGEST_FLOAT, INF_F},
         {true, true}},
        {"a sum of depths beyond the largest double is infinite",
         {{0, 0, 0, 0}},
         {{0, 0, 0, 1.5e308}},
         "",
         "Focus",
         {LARGEST_FLOAT, INF_F},
         {true, true}},
        {"the same as near and far depth",
         {{0, 0, 0, 0}},
         {{0, 0, 0, 1.5e308}},
         "Focus",
         "Focus",
         {LARGEST_FLOAT, INF_F},
         {false, true}},
        {"half the smallest double rounds to 0",
         {{0, 0, 0, 0}},
         {{0, 0, 0, TINIEST}, {1, 0, 0, 0}},
         "Focus",
         "",
         {-0.0f, 0.0f, std::numeric_limits<float>::denorm_min()},
         {true, true, true}},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        PassHost pass;
        pass.scene.addCamera("Camera", c.camera);
        pass.scene.addObject("Focus", c.object);
        pass.setNames(c.nearName, c.farName);
        EXPECT_EQ(sharpness(pass, c.probes), c.sharp);
    }
}
