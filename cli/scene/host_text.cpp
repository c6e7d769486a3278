/*
 * Converts names between UTF-8 and the host's Windows-1252 bytes. Towards the host, each UTF-8
 * sequence is decoded to a code point and then looked up as a single byte, and the first one that
 * fails ends the conversion with a description of the culprit. Towards UTF-8 nothing fails, since
 * a byte without a character becomes a replacement character. The throwing functions wrap the
 * plain conversion and add the option or field to the message.
 */
#include "cli/scene/host_text.h"

#include "host/settings_block.h"

#include <cstdint>
#include <cstdio>

namespace cli {

namespace {

// 0x80..0x9F of Windows-1252; 0 where the byte codes no character.
constexpr uint32_t HIGH_CONTROLS[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr uint32_t REPLACEMENT = 0xFFFD;

// Bytes outside 0x80..0x9F equal their code point. Inside it the table decides: 0x80 gives U+20AC,
// while 0x81 has a 0 entry and gives U+FFFD.
uint32_t codeOfByte(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0)
        return HIGH_CONTROLS[byte - 0x80] != 0 ? HIGH_CONTROLS[byte - 0x80] : REPLACEMENT;
    return byte;
}

// The reverse of codeOfByte for bytes that code a character. Code 0 returns in the first test, so
// it cannot match the table's 0 entries. U+0081 and U+FFFD have no byte, so a replaced byte does
// not convert back.
std::optional<unsigned char> byteOfCode(uint32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
        return static_cast<unsigned char>(code);
    for (unsigned i = 0; i < 32; ++i)
        if (HIGH_CONTROLS[i] == code)
            return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

// Decodes one UTF-8 sequence at `at`; false for a malformed, overlong or
// surrogate sequence.
bool decodeOne(const std::string &text, size_t &at, uint32_t &code) {
    // The caller must pass `at` inside the text. It moves only on success, so after a failure it
    // still points at the lead byte to be reported.
    const auto lead = static_cast<unsigned char>(text[at]);
    int extra = 0;
    if (lead < 0x80) {
        // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only
        // codes past U+10FFFF, so the ranges below leave them out.
        code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        code = lead & 0x1Fu;
        extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        code = lead & 0x0Fu;
        extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        code = lead & 0x07u;
        extra = 3;
    } else {
        return false;
    }
    // The text ends before the sequence does.
    if (at + static_cast<size_t>(extra) >= text.size())
        return false;
    for (int i = 1; i <= extra; ++i) {
        const auto next = static_cast<unsigned char>(text[at + static_cast<size_t>(i)]);
        if ((next & 0xC0u) != 0x80u)
            return false;
        // Each following byte adds six bits: for E2 82 AC the code goes from 0x2 to 0x82 to
        // 0x20AC.
        code = (code << 6) | (next & 0x3Fu);
    }
    // Indexed by the number of following bytes. E0 80 80 would decode to 0, below the 0x800 that
    // needs three bytes, and is refused as overlong.
    constexpr uint32_t SMALLEST[4] = {0, 0x80, 0x800, 0x10000};
    if (code < SMALLEST[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    at += static_cast<size_t>(extra) + 1;
    return true;
}

std::string codeText(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

// Expects a valid code point, as nothing is checked here. U+00FC becomes C3 BC: 0xC0 | 3, then
// 0x80 | 0x3C.
void appendUtf8(std::string &out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

} // namespace

std::optional<std::string> hostTextOf(const std::string &utf8, std::string *bad) {
    std::string out;
    // Each sequence takes at least one byte and yields exactly one, so the output never outgrows
    // this.
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        uint32_t code = 0;
        // The byte named is the one that starts the bad sequence, even when a later byte of it is
        // at fault.
        if (!decodeOne(utf8, at, code)) {
            if (bad != nullptr) {
                char text[16];
                std::snprintf(text, sizeof text, "byte 0x%02X",
                              static_cast<unsigned>(static_cast<unsigned char>(utf8[at])));
                *bad = std::string(text) + " (not UTF-8 text)";
            }
            return std::nullopt;
        }
        const std::optional<unsigned char> byte = byteOfCode(code);
        if (!byte) {
            if (bad != nullptr) {
                std::string character;
                appendUtf8(character, code);
                *bad = "\"" + character + "\" (" + codeText(code) + ")";
            }
            return std::nullopt;
        }
        out.push_back(static_cast<char>(*byte));
    }
    return out;
}

std::string hostNameOf(const std::string &utf8, const std::string &where, ExitCode code) {
    std::string bad;
    if (std::optional<std::string> text = hostTextOf(utf8, &bad))
        return *text;
    throw ToolError(code, where + ": the name \"" + utf8 + "\" holds " + bad +
                              ", which the host's 8-bit names (Windows-1252) cannot hold");
}

std::string utf8Of(const std::string &hostText) {
    std::string out;
    out.reserve(hostText.size());
    for (char c : hostText)
        appendUtf8(out, codeOfByte(static_cast<unsigned char>(c)));
    return out;
}

std::string focusNameForHost(const std::string &utf8, const char *option) {
    // A zero byte is valid UTF-8 and would convert without complaint, so it needs its own check.
    if (utf8.find('\0') != std::string::npos)
        throw ToolError(EXIT_USAGE, std::string(option) + ": a name cannot hold a zero byte");
    const std::string name = hostNameOf(utf8, option, EXIT_USAGE);
    // Measured after the conversion, where each character is one byte: "ü" takes two bytes in
    // UTF-8 but counts once here.
    if (name.size() > SETTINGS_NAME_LONGEST)
        throw ToolError(EXIT_USAGE, std::string(option) + ": a focus object's name holds at most " +
                                        std::to_string(SETTINGS_NAME_LONGEST) + " characters");
    return name;
}

} // namespace cli
