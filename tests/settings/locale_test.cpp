// The text of numbers does not follow the process locale: with a locale whose
// decimal separator is a comma, the module still writes and reads a full stop.
#include "settings_fixture.h"

#include <clocale>
#include <string>

using harness::MemorySettingsReader;
using namespace settings_tests;

namespace {

// Makes a comma-decimal locale current; false when the machine has none.
bool setCommaDecimalLocale() {
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8",
                             "German_Germany.1252", "German", "deu"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            const std::lconv *conventions = std::localeconv();
            if (conventions != nullptr && std::string(conventions->decimal_point) == ",")
                return true;
        }
    }
    std::setlocale(LC_ALL, "C");
    return false;
}

} // namespace

class CommaDecimalLocale : public SettingsTest {
protected:
    void SetUp() override {
        if (!setCommaDecimalLocale())
            GTEST_SKIP() << "no locale with a comma as decimal separator on this machine";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(CommaDecimalLocale, NumbersAreStillWrittenWithAFullStop) {
    settings().focusArea = -2.5;
    settings().blurAmount = 10;
    const std::vector<std::vector<char>> writes = save(IO_TEXT).writes();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0], harness::textValue(" 1.000000"));
    EXPECT_EQ(writes[1], harness::textValue(" -2.500000"));
    EXPECT_EQ(writes[2], harness::textValue(" 10.000000"));
}

TEST_F(CommaDecimalLocale, NumbersAreStillReadWithAFullStop) {
    MemorySettingsReader reader = MemorySettingsReader::overTextValues(
        {" 1.750000", " 0.500000", " 7.900000", "near", "far"});
    load(reader);
    EXPECT_EQ(settings().version, 1);
    EXPECT_EQ(settings().focusArea, 0.5);
    EXPECT_EQ(settings().blurAmount, 7);

    // A comma ends the number, as in the "C" locale.
    MemorySettingsReader comma =
        MemorySettingsReader::overTextValues({"1", " 0,500000", "2,9", "", ""});
    load(comma);
    EXPECT_EQ(settings().focusArea, 0.0);
    EXPECT_EQ(settings().blurAmount, 2);
}
