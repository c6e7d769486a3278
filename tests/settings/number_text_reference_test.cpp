// The module's own number text against the standard library's exact
// conversions, over many values: every kind of float for writing, and
// decimal, hexadecimal, halfway and malformed texts for reading.
#include "reference_number_text.h"
#include "settings_fixture.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using harness::MemorySettingsReader;
using namespace settings_tests;

// Each check goes through the module's own save or load: the value is placed in the focus area and
// saved, or its text is loaded into that field, and the outcome is held against the reference
// conversions.
class NumberTextReference : public SettingsTest {
protected:
    // Each test gets a new fixture and so the same sequence from this seed, which lets a reported
    // value be met again when the test runs alone.
    std::mt19937 random{20240611u};

    std::string moduleText(float value) {
        settings().focusArea = static_cast<double>(value);
        const std::vector<std::vector<char>> writes = save(IO_TEXT).writes();
        // A save without the value gives a text no number has, so it is reported as a difference
        // instead of indexing past the end.
        if (writes.size() != 5 || writes[1].empty())
            return "<no value written>";
        return std::string(writes[1].begin(), writes[1].end() - 1);
    }

    // The text goes in as the second value, after a version that lets the load go on. It should
    // stay within 49 characters so that its zero byte fits in the fifty that are read; the longest
    // written number, the largest negative float, takes 48.
    float moduleParse(const std::string &text) {
        MemorySettingsReader reader = MemorySettingsReader::overChunks(
            IO_TEXT, {harness::textValue("1"), harness::textValue(text), {}, {}, {}});
        load(reader);
        return static_cast<float>(settings().focusArea);
    }

    // Compares one text; returns false (once reported) on a difference.
    bool parsesAsReference(const std::string &text) {
        const float expected = referenceParse(text);
        const float actual = moduleParse(text);
        // NaNs need only agree in sign. Other values are compared as bits, so -0.0 is not taken
        // for 0.0.
        const bool same = std::isnan(expected)
                              ? std::isnan(actual) && std::signbit(actual) == std::signbit(expected)
                              : bitsOf(actual) == bitsOf(expected);
        if (!same)
            ADD_FAILURE() << "\"" << text << "\" reads as " << std::hexfloat << actual
                          << ", expected " << expected;
        return same;
    }

    bool writesAsReference(float value) {
        const std::string expected = referenceNumberText(value);
        const std::string actual = moduleText(value);
        if (actual != expected)
            ADD_FAILURE() << std::hexfloat << value << " writes \"" << actual << "\", expected \""
                          << expected << "\"";
        return actual == expected;
    }

    float randomFloat() { return floatFromBits(static_cast<uint32_t>(random())); }

    // A finite float with its exponent field in [low, high].
    float randomFloatWithExponent(uint32_t low, uint32_t high) {
        // Needs low <= high, and high below 255 for a finite result. For 100 and 160 the remainder
        // is 0 to 60, which gives fields 100 to 160.
        const uint32_t exponent = low + static_cast<uint32_t>(random()) % (high - low + 1);
        const uint32_t sign = static_cast<uint32_t>(random()) & 0x80000000u;
        return floatFromBits(sign | exponent << 23 | (static_cast<uint32_t>(random()) & 0x7FFFFFu));
    }
};

TEST_F(NumberTextReference, WritingMatchesForEveryKindOfFloat) {
    int failures = 0;
    const auto check = [&](float value) { failures += writesAsReference(value) ? 0 : 1; };
    for (uint32_t bits : {0x00000000u, 0x80000000u, 0x00000001u, 0x007FFFFFu, 0x00800000u,
                          0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u, 0xFF800000u})
        check(floatFromBits(bits));
    for (int i = 0; i < 40000 && failures < 10; ++i)
        check(randomFloat());
    // Where six decimals matter: magnitudes from 2^-27 to 2^33.
    for (int i = 0; i < 60000 && failures < 10; ++i)
        check(randomFloatWithExponent(100, 160));
    // Exact ties at the sixth decimal: odd multiples of 2^-7.
    for (int j = 1; j < 40000 && failures < 10; j += 2) {
        // The division is exact. 1/128 is 0.0078125, midway between 0.007812 and 0.007813, and
        // goes to the even 0.007812; 3/128 is 0.0234375 and goes up to 0.023438.
        check(static_cast<float>(j) / 128.0f);
        check(-static_cast<float>(j) / 128.0f);
    }
}

TEST_F(NumberTextReference, ReadingMatchesForWrittenAndShortestTexts) {
    int failures = 0;
    for (int i = 0; i < 20000 && failures < 10; ++i) {
        const float value = i % 2 == 0 ? randomFloat() : randomFloatWithExponent(90, 170);
        failures += parsesAsReference(moduleText(value)) ? 0 : 1;
        char shortest[64];
        const std::to_chars_result result =
            std::to_chars(shortest, shortest + sizeof shortest, value);
        failures += parsesAsReference(std::string(shortest, result.ptr)) ? 0 : 1;
        // The shortest text must give back the very same float, which tests the module without the
        // reference. NaNs and infinities are left out.
        if (std::isfinite(value) &&
            bitsOf(moduleParse(std::string(shortest, result.ptr))) != bitsOf(value)) {
            ADD_FAILURE() << shortest << " does not come back as itself";
            ++failures;
        }
    }
}

TEST_F(NumberTextReference, ReadingRoundsHalfwayTextsToEven) {
    int failures = 0;
    for (int i = 0; i < 20000 && failures < 10; ++i) {
        // Exponent fields 77..230: the exact midpoint fits in 49 characters.
        const float low = std::fabs(randomFloatWithExponent(77, 230));
        // The next float up. With exponent fields no higher than 230 it stays finite, and a double
        // holds the midpoint of the two exactly, as that needs just one bit more.
        const float high = std::nextafter(low, std::numeric_limits<float>::infinity());
        const double midpoint = (static_cast<double>(low) + static_cast<double>(high)) / 2.0;
        char exact[128];
        const std::to_chars_result result =
            std::to_chars(exact, exact + sizeof exact, midpoint, std::chars_format::scientific);
        std::string text(exact, result.ptr);
        if (text.size() > 49)
            continue;
        failures += parsesAsReference(text) ? 0 : 1;
        const size_t e = text.find('e');
        // Slips digits in before the exponent, so that 1.5e+10 becomes 1.5000001e+10, a value just
        // above.
        const std::string above = text.substr(0, e) + "000001" + text.substr(e);
        if (above.size() <= 49)
            failures += parsesAsReference(above) ? 0 : 1;
    }
}

TEST_F(NumberTextReference, ReadingMatchesForRandomAndMalformedTexts) {
    const std::string alphabet = " \t+-0123456789.eEpPxXaAbBcCfFiInNtTyY()_,";
    const std::string hexDigits = "0123456789abcdefABCDEF";
    int failures = 0;
    for (int i = 0; i < 30000 && failures < 10; ++i) {
        std::string text;
        const int length = static_cast<int>(random() % 20);
        for (int j = 0; j < length; ++j)
            text += alphabet[random() % alphabet.size()];
        failures += parsesAsReference(text) ? 0 : 1;
    }
    for (int i = 0; i < 20000 && failures < 10; ++i) {
        std::string text = random() % 2 ? "0x" : "-0X";
        const int length = 1 + static_cast<int>(random() % 30);
        for (int j = 0; j < length; ++j)
            text += hexDigits[random() % hexDigits.size()];
        // The point lands after the first digit at the earliest and after the last at the latest:
        // "0x12" can become "0x1.2" or "0x12.".
        if (random() % 2)
            text.insert(text.size() - random() % length, ".");
        text += "p" + std::to_string(static_cast<int>(random() % 400) - 200);
        failures += parsesAsReference(text.substr(0, 49)) ? 0 : 1;
    }
    for (int i = 0; i < 20000 && failures < 10; ++i) {
        std::string digits;
        const int length = 1 + static_cast<int>(random() % 45);
        for (int j = 0; j < length; ++j)
            digits += static_cast<char>('0' + random() % 10);
        digits.insert(random() % (digits.size() + 1), ".");
        const std::string text =
            digits + "e" + std::to_string(static_cast<int>(random() % 120) - 60);
        // The longest text, 45 digits with a point and "e-60", has 50 characters and loses its
        // last one. Both sides read the shortened text, so the comparison stands.
        failures += parsesAsReference(text.substr(0, 49)) ? 0 : 1;
    }
}
