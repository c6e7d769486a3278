// UTF-8 text to the host's 8-bit Windows-1252 text and back.
#include "cli/scene/host_text.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

// Takes the byte values 1 to 255 one at a time as a host text, through utf8Of and back through
// hostTextOf.
TEST(HostText, EveryCharacterOfWindows1252GoesThereAndBack) {
    for (int byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const std::string host(1, static_cast<char>(byte));
        // The five values to which Windows-1252 assigns no character.
        const bool undefined =
            byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
        const std::optional<std::string> back = hostTextOf(utf8Of(host));
        if (undefined) {
            // The UTF-8 form of U+FFFD, the replacement character. It no longer tells which byte
            // it came from, so the way back is not checked.
            EXPECT_EQ(utf8Of(host), "\xEF\xBF\xBD");
        } else {
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, host);
        }
    }
}

TEST(HostText, ConversionsAndRefusals) {
    struct Case {
        const char *utf8;
        const char *host; // nullptr: refused
        const char *bad;  // what the refusal names
    };
    // The refusals are of two kinds. U+03A9, U+1F600 and U+0081 are well-formed but have no
    // Windows-1252 byte. The others are malformed: cut short, C0 AF and E0 80 AF longer than their
    // character needs, ED A0 80 a surrogate, F4 90 80 80 beyond U+10FFFF.
    const Case cases[] = {
        {"Caf\xC3\xA9", "Caf\xE9", ""},
        {"\xE2\x82\xAC 5", "\x80 5", ""},
        {"\xC5\xB8\xC3\xBF", "\x9F\xFF", ""},
        {"\xC5\x92uvre", "\x8Cuvre", ""},
        {"", "", ""},
        {"\xCE\xA9", nullptr, "\"\xCE\xA9\" (U+03A9)"},
        {"a\xF0\x9F\x98\x80", nullptr, "(U+1F600)"},
        {"\xC2\x81", nullptr, "(U+0081)"},
        {"Caf\xE9", nullptr, "byte 0xE9 (not UTF-8 text)"},
        {"\xC3", nullptr, "byte 0xC3 (not UTF-8 text)"},
        {"\xC0\xAF", nullptr, "byte 0xC0 (not UTF-8 text)"},
        {"\xE0\x80\xAF", nullptr, "byte 0xE0 (not UTF-8 text)"},
        {"\xED\xA0\x80", nullptr, "byte 0xED (not UTF-8 text)"},
        {"\xF4\x90\x80\x80", nullptr, "byte 0xF4 (not UTF-8 text)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string bad;
        const std::optional<std::string> host = hostTextOf(c.utf8, &bad);
        if (c.host == nullptr) {
            EXPECT_FALSE(host.has_value());
            EXPECT_NE(bad.find(c.bad), std::string::npos) << bad;
            // The same text must also be refused by the function that throws.
            EXPECT_THROW(hostNameOf(c.utf8, "--near", EXIT_USAGE), ToolError);
        } else {
            ASSERT_TRUE(host.has_value()) << bad;
            EXPECT_EQ(*host, c.host);
            EXPECT_EQ(hostNameOf(c.utf8, "--near", EXIT_USAGE), c.host);
        }
    }
}

} // namespace
} // namespace cli
