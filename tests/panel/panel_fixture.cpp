/*
 * Builds the starting state of the panel tests and compares instance records after a run. The
 * fixture's constructor fills the scene and attaches it to the services before a test body starts,
 * while newSettings supplies the record to be edited. setName and nameOf write and read the
 * fixed-size name fields. sameSettings compares the raw bytes of those fields and uses nameOf only
 * to word its message.
 */
#include "panel_fixture.h"

#include <algorithm>
#include <cstring>

namespace panel_testing {

DepthBlurInstance newSettings() {
    DepthBlurInstance settings;
    // Zeroing the whole record leaves both names empty, both ids 0 and the focus area 0.0; only
    // the version and the blur amount are then given other values.
    std::memset(&settings, 0, sizeof settings);
    settings.version = INSTANCE_VERSION;
    settings.blurAmount = DEFAULT_BLUR_AMOUNT;
    return settings;
}

void setName(char (&field)[NAME_FIELD_SIZE], const std::string &name) {
    // The field is cleared first because sameSettings compares all its bytes: "Box" written over
    // "Ghost" would otherwise leave "Boxst". Copying at most NAME_FIELD_SIZE - 1 bytes keeps the
    // last byte zero, so a longer name is cut and still terminated.
    std::memset(field, 0, NAME_FIELD_SIZE);
    std::memcpy(field, name.data(), std::min<size_t>(name.size(), NAME_FIELD_SIZE - 1));
}

std::string nameOf(const char (&field)[NAME_FIELD_SIZE]) {
    const void *zero = std::memchr(field, 0, NAME_FIELD_SIZE);
    const size_t length =
        zero == nullptr ? NAME_FIELD_SIZE : static_cast<const char *>(zero) - field;
    return std::string(field, length);
}

testing::AssertionResult sameSettings(const DepthBlurInstance &actual,
                                      const DepthBlurInstance &expected) {
    testing::AssertionResult result = testing::AssertionSuccess();
    bool same = true;
    // The first difference turns the result into a failure; later ones only append to it, since
    // assigning again would drop the text already gathered.
    auto differs = [&](const char *field, const std::string &a, const std::string &e) {
        if (same)
            result = testing::AssertionFailure();
        same = false;
        result << field << " is " << a << ", expected " << e << "; ";
    };
    if (actual.version != expected.version)
        differs("version", std::to_string(actual.version), std::to_string(expected.version));
    if (std::memcmp(actual.nearName, expected.nearName, NAME_FIELD_SIZE) != 0)
        differs("nearName", "\"" + nameOf(actual.nearName) + "\"",
                "\"" + nameOf(expected.nearName) + "\" (whole field compared)");
    if (std::memcmp(actual.farName, expected.farName, NAME_FIELD_SIZE) != 0)
        differs("farName", "\"" + nameOf(actual.farName) + "\"",
                "\"" + nameOf(expected.farName) + "\" (whole field compared)");
    if (actual.nearItem != expected.nearItem)
        differs("nearItem", std::to_string(actual.nearItem), std::to_string(expected.nearItem));
    if (actual.farItem != expected.farItem)
        differs("farItem", std::to_string(actual.farItem), std::to_string(expected.farItem));
    // With == a NaN would differ from itself and -0.0 would pass for 0.0.
    if (std::memcmp(&actual.focusArea, &expected.focusArea, sizeof(double)) != 0)
        differs("focusArea", std::to_string(actual.focusArea), std::to_string(expected.focusArea));
    if (actual.blurAmount != expected.blurAmount)
        differs("blurAmount", std::to_string(actual.blurAmount),
                std::to_string(expected.blurAmount));
    return result;
}

intptr_t lookupWord() {
    return reinterpret_cast<intptr_t>(harness::HostServices::lookupFunction());
}

PanelFixture::PanelFixture() {
    // The order matters: the constants BOX and WALL stand for the first object id and the one
    // after it.
    scene.addObject("Box", 0.0, 0.0, 5.0);
    scene.addObject("Wall", 0.0, 0.0, 20.0);
    scene.addCamera("Camera", 0.0, 0.0, 0.0);
    scene.attachTo(services);
}

} // namespace panel_testing
