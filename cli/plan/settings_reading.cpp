/*
 * Reads a settings file once, loads its contents into filter instances, and turns the outcome into
 * warnings for the user. Both public readers share one routine and differ only in the loader they
 * pass and in the exit code a loader failure gets. The resulting reading keeps the file's raw
 * contents next to the values an instance ended up with, because the warnings compare the two: the
 * raw numbers show what the file said, the held ones what was made of it.
 */
#include "cli/plan/settings_reading.h"

#include "cli/base/stream_wait.h"
#include "cli/engine/built_in_settings.h"
#include "harness/host_error.h"
#include "cli/base/tool_error.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

namespace cli {

namespace {

// Values no saved block is expected to hold, to tell whether loadInstance read
// past the version.
harness::FilterSettings unlikelySettings() {
    harness::FilterSettings settings;
    settings.focusArea = -0x1.5p-17;
    settings.blurAmount = -77777;
    settings.nearName = "\x7f";
    settings.farName = "\x7f";
    return settings;
}

// Compares the focus area by its bytes, so a NaN equals an identical NaN, and 0 differs from -0.
bool sameSettings(const harness::FilterSettings &a, const harness::FilterSettings &b) {
    return std::memcmp(&a.focusArea, &b.focusArea, sizeof a.focusArea) == 0 &&
           a.blurAmount == b.blurAmount && a.nearName == b.nearName && a.farName == b.farName;
}

// Loads the contents into an instance made for this call alone, so no earlier load shows through.
// `start` has to be applied before the load: a field the load leaves alone then still holds the
// start value when the settings are read back.
harness::FilterSettings loadedOver(const harness::FilterHost &host,
                                   const harness::SettingsFileContents &contents,
                                   const harness::FilterSettings *start) {
    harness::FilterInstance instance = host.createInstance();
    if (start != nullptr)
        harness::applySettings(host, instance.get(), *start);
    harness::loadSettingsContents(host, instance.get(), contents);
    return harness::readInstanceSettings(host, instance.get());
}

// What a new instance holds after loading the file's contents, from `start`
// when given. The file itself is read once, before.
using Loader = std::function<harness::FilterSettings(const harness::SettingsFileContents &,
                                                     const harness::FilterSettings *start)>;

// `loaderFailure`: the exit code of a HostError from the loader.
SettingsReading readSettingsWith(const std::string &path, const Loader &loadedOver,
                                 ExitCode loaderFailure) {
    SettingsReading reading;
    reading.path = path;
    // The two try blocks keep the causes apart: a failure to read the file always ends as
    // EXIT_INPUT, a failure while loading it as the code the caller chose.
    try {
        const StreamWait wait(path);
        reading.contents = harness::readSettingsFile(path);
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_INPUT, error.what());
    }
    try {
        const harness::FilterSettings unlikely = unlikelySettings();
        // Loads twice from the same contents. The first load starts from the unlikely values; if
        // they all come back unchanged, nothing past the version was taken. The second starts from
        // an untouched instance and gives the values to report, free of the unlikely ones.
        reading.restRead = !sameSettings(loadedOver(reading.contents, &unlikely), unlikely);
        reading.held = loadedOver(reading.contents, nullptr);
    } catch (const harness::HostError &error) {
        throw ToolError(loaderFailure, error.what());
    }
    return reading;
}

// Reverses four bytes stored most significant first, so on a little-endian machine 3F 80 00 00
// becomes 1.0. The block must hold at least four bytes from `offset`; nothing here checks it.
float binaryNumber(const std::vector<char> &block, size_t offset) {
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[3 - i] = static_cast<unsigned char>(block[offset + static_cast<size_t>(i)]);
    float value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The whole text as a number, spaces around it aside; nothing when it is not one.
std::optional<double> strictNumber(const std::string &text) {
    const char *start = text.c_str();
    char *end = nullptr;
    const double value = std::strtod(start, &end);
    // strtod leaves `end` at the start when it finds no number, which covers an empty text too. It
    // accepts "nan" and "inf", so those count as numbers and reach the later checks.
    if (end == start)
        return std::nullopt;
    // Only spaces, tabs and carriage returns may follow, so "4 \r" from a file with CRLF line ends
    // gives 4, while "4 x" gives nothing.
    for (; *end != '\0'; ++end)
        if (*end != ' ' && *end != '\t' && *end != '\r')
            return std::nullopt;
    return value;
}

// One value as the file states it, before any loading.
struct RawNumber {
    std::optional<double> value; // nothing: a text that is not a number
    std::string text;            // the text form's value, for messages
};

// `index` counts values, not bytes: in the binary block value 2 starts at byte 8, in the text form
// it is the entry with index 2. A binary value is always present, though it may be NaN.
RawNumber rawNumber(const harness::SettingsFileContents &contents, size_t index) {
    if (contents.mode == IO_BINARY)
        return {binaryNumber(contents.block, index * 4), ""};
    return {strictNumber(contents.values[index]), contents.values[index]};
}

// Drops leading spaces only; a text of nothing but spaces becomes a pair of quotes with nothing
// between.
std::string quoted(const std::string &text) {
    size_t from = text.find_first_not_of(' ');
    return "\"" + (from == std::string::npos ? std::string() : text.substr(from)) + "\"";
}

} // namespace

// Narrowing to float first is what keeps the text short: the double nearest to the float 0.1 would
// otherwise print as 0.10000000149011612. NaN is handled apart so that its sign never shows.
std::string singleText(double value) {
    const auto single = static_cast<float>(value);
    if (std::isnan(single))
        return "nan";
    char text[64];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, single);
    return std::string(text, result.ptr);
}

// A loader failure here is put down to the module, as the file itself was already read.
SettingsReading readSettingsWithModule(const harness::FilterHost &host, const std::string &path) {
    return readSettingsWith(
        path,
        [&](const harness::SettingsFileContents &contents, const harness::FilterSettings *start) {
            return loadedOver(host, contents, start);
        },
        EXIT_MODULE);
}

// With no module to blame, a loader failure counts as bad input, like an unreadable file.
SettingsReading readSettingsBuiltIn(const std::string &path) {
    return readSettingsWith(
        path,
        [](const harness::SettingsFileContents &contents, const harness::FilterSettings *start) {
            return builtInLoaded(contents, start);
        },
        EXIT_INPUT);
}

std::optional<std::string> whyNotSettingsBlock(const std::string &path) {
    try {
        harness::readSettingsFile(path);
        return std::nullopt;
    } catch (const harness::HostError &error) {
        const std::string why = error.what();
        // A message that starts with the path loses it but keeps "is ": for "a.txt is not a block"
        // the prefix "a.txt is " has 9 characters, and cutting at 6 leaves "is not a block". Other
        // messages are returned whole.
        const std::string named = path + " is ";
        return why.compare(0, named.size(), named) == 0 ? why.substr(named.size() - 3) : why;
    }
}

std::vector<std::string> settingsWarnings(const SettingsReading &reading,
                                          ReplacedSettings replaced) {
    std::vector<std::string> warnings;
    const std::string &path = reading.path;
    const harness::FilterSettings &held = reading.held;
    const RawNumber version = rawNumber(reading.contents, 0);
    // When the version stopped the load, the file's other values had no effect, so this is the
    // only warning given.
    if (!reading.restRead) {
        warnings.push_back(path + ": its version value " +
                           (version.value ? singleText(*version.value) : quoted(version.text)) +
                           " is not 1, so the module reads none of its other values and keeps "
                           "its own (focus area " +
                           singleText(held.focusArea) + ", blur " +
                           std::to_string(held.blurAmount) + ", no focus objects)");
        return warnings;
    }
    // The position in these arrays is also the value's index in the file, so the order must stay
    // version, focus area, blur amount.
    const char *labels[] = {"version", "focus area", "blur amount"};
    const std::string readAs[] = {"1", singleText(held.focusArea), std::to_string(held.blurAmount)};
    std::optional<double> values[3];
    for (size_t i = 0; i < 3; ++i) {
        const RawNumber raw = rawNumber(reading.contents, i);
        values[i] = raw.value;
        // A value the command line replaces gets no warning; the version cannot be replaced.
        const bool isReplaced = (i == 1 && replaced.focusArea) || (i == 2 && replaced.blurAmount);
        if (!raw.value && !isReplaced)
            warnings.push_back(path + ": the " + labels[i] + " " + quoted(raw.text) +
                               " is not a number; the module reads it as " + readAs[i]);
    }
    // For a replaced focus area, 0.0 passes all three tests below without a warning. NaN is tested
    // first because a NaN may carry a sign bit. Negative infinity falls through to the sign test,
    // which also catches -0.
    const double area = replaced.focusArea ? 0.0 : held.focusArea;
    if (std::isnan(area))
        warnings.push_back(path + ": the focus area is NaN (not a number): the module blurs "
                                  "no pixel");
    else if (std::isinf(area) && area > 0)
        warnings.push_back(path + ": the focus area is infinite: the module blurs no pixel");
    else if (std::signbit(area))
        warnings.push_back(path + ": the focus area is negative (" + singleText(area) +
                           "): the module blurs no pixel");
    if (replaced.blurAmount)
        return warnings;
    // NaN is looked for in the file's own number, while the message reports the blur amount the
    // load made of it.
    if (values[2] && std::isnan(*values[2]))
        warnings.push_back(path +
                           ": the blur amount is NaN (not a number): the module reads it "
                           "as " +
                           std::to_string(held.blurAmount) + " and blurs no pixel");
    else if (held.blurAmount < 0)
        warnings.push_back(path + ": the blur amount is negative (" +
                           std::to_string(held.blurAmount) + "): the module blurs no pixel");
    return warnings;
}

} // namespace cli
