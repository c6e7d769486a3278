/*
 * Builds the CLI11 validators that refuse meaningless option values, and finds the likeliest name
 * for a misspelt option. A validator returns an empty string to accept a value and a message to
 * refuse it. The stricter checks wrap the looser ones: focusAreaValue calls numberValue, and
 * blurValue calls wholeNumber, then looks at the text it rewrote. The `unit` and `what` pointers
 * are kept, not copied, so they must outlive the validator, as string literals do.
 */
#include "cli/plan/option_values.h"

#include "cli/plan/module_choice.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace cli {

namespace {

bool blank(const char *text) {
    for (; *text != '\0'; ++text)
        if (*text != ' ' && *text != '\t')
            return false;
    return true;
}

// A value that strtod reads whole.
bool readsAsNumber(const std::string &text, double &value) {
    if (blank(text.c_str()))
        return false;
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // When no number is read, `end` stays at the start. Only spaces and tabs may follow the
    // number: "2 " passes, "2px" does not.
    return end != text.c_str() && blank(end);
}

constexpr char BLUR_UNIT[] = "the largest box radius in pixels";

std::string emptyMessage(const char *what) {
    return std::string("needs ") + what + "; an empty value means nothing";
}

// Optimal string alignment distance: a swap of two neighbours is one edit.
size_t editDistance(const std::string &a, const std::string &b) {
    // `d[i][j]` is the cost of turning the first i characters of `a` into the first j of `b`. Row
    // 0 and column 0 stand for an empty prefix, so the cost there is the length of the other one.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // For "--blru" against "--blur" the last two characters are crossed, so the cost is
            // d[4][4] + 1 = 1, where two substitutions would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

} // namespace

CLI::Validator numberValue(const char *unit) {
    return CLI::Validator(
        [unit](std::string &text) -> std::string {
            double value = 0;
            if (blank(text.c_str()))
                return emptyMessage(unit);
            if (!readsAsNumber(text, value))
                return "\"" + text + "\" is not a number (" + unit + ")";
            return "";
        },
        "");
}

CLI::Validator wholeNumber(const char *what) {
    return CLI::Validator(
        [what](std::string &text) -> std::string {
            double value = 0;
            if (blank(text.c_str()))
                return emptyMessage(what);
            if (!readsAsNumber(text, value))
                return "\"" + text + "\" is not a number; it needs a whole number (" + what + ")";
            if (!std::isfinite(value) || value != std::floor(value))
                return "\"" + text + "\": it needs a whole number (" + what + ")";
            if (value > INT_MAX || value < INT_MIN)
                return "\"" + text + "\" is too large: it needs a whole number from " +
                       std::to_string(INT_MIN) + " to " + std::to_string(INT_MAX);
            // strtod also takes forms such as 1e3 and 0x10. This second reading, in base 10, stops
            // at the e or the x, so they are refused. strtol reports overflow through errno but
            // does not clear it, hence the reset.
            char *end = nullptr;
            errno = 0;
            const long whole = std::strtol(text.c_str(), &end, 10);
            if (end == text.c_str() || !blank(end) || errno != 0)
                return "\"" + text + "\": write it as a whole number in digits (" + what + ")";
            // Blanks, a plus sign and leading zeros go, and -0 becomes 0, so a caller can tell the
            // sign from the first character: " -3" becomes "-3".
            text = std::to_string(whole);
            return "";
        },
        "");
}

CLI::Validator focusAreaValue() {
    const CLI::Validator number = numberValue("a depth");
    return CLI::Validator(
        [number](std::string &text) -> std::string {
            std::string checked = text;
            const std::string error = number(checked);
            if (!error.empty())
                return error;
            double value = 0;
            readsAsNumber(text, value);
            if (!std::isfinite(value))
                return "\"" + text + "\": it needs a finite number (a depth)";
            // signbit rather than `value < 0`, because -0 compares equal to 0 and would pass.
            if (std::signbit(value))
                return "\"" + text +
                       "\": it needs 0 or more (a depth; a negative one would blur "
                       "no pixel)";
            return "";
        },
        "");
}

CLI::Validator blurValue() {
    const CLI::Validator whole = wholeNumber(BLUR_UNIT);
    return CLI::Validator(
        [whole](std::string &text) -> std::string {
            const std::string error = whole(text);
            if (!error.empty())
                return error;
            // Relies on wholeNumber having rewritten `text`: a minus sign can now only come first,
            // and -0 has become 0, which passes.
            if (text[0] == '-')
                return "\"" + text + "\": it needs 0 or more (" + BLUR_UNIT + ")";
            return "";
        },
        "");
}

CLI::Validator notEmpty(const char *what) {
    return CLI::Validator(
        [what](std::string &text) -> std::string { return text.empty() ? emptyMessage(what) : ""; },
        "");
}

void addModuleOption(CLI::App &command, std::string &path) {
    command
        .add_option("--module", path,
                    "the module file to load (default: $LENSMIST_MODULE, else the\n"
                    "module beside the executable)")
        ->type_name("FILE")
        ->default_str(defaultModuleText())
        ->check(notEmpty("a file name"));
}

std::vector<std::string> longOptionNames(const CLI::App &app) {
    std::vector<std::string> names;
    for (const CLI::Option *option : app.get_options())
        for (const std::string &name : option->get_lnames())
            names.push_back("--" + name);
    return names;
}

std::string closestName(const std::string &given, const std::vector<std::string> &candidates) {
    std::string best;
    // One more than the two edits allowed, since a candidate must come in strictly below it. Among
    // equals the first listed wins.
    size_t bestDistance = 3;
    for (const std::string &candidate : candidates) {
        const size_t edits = editDistance(given, candidate);
        if (edits < bestDistance) {
            bestDistance = edits;
            best = candidate;
        }
    }
    if (!best.empty())
        return best;
    // Reached when nothing is within two edits: "--contact" lacks six characters of
    // "--contact-sheet" but begins it. A bare "--" is too short to count, and a second match makes
    // the prefix ambiguous, which gives "".
    std::string prefixed;
    for (const std::string &candidate : candidates)
        if (given.size() >= 3 && candidate.compare(0, given.size(), given) == 0) {
            if (!prefixed.empty())
                return "";
            prefixed = candidate;
        }
    return prefixed;
}

} // namespace cli
