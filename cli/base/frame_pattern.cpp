/*
 * Splits a path at its one frame number, so that a frame's path is prefix, padded number and
 * suffix joined, and reads the --frames option. The FramePattern constructor does all the
 * checking; holdsFrameNumber() runs the same constructor and turns its ToolError into false.
 */
#include "cli/base/frame_pattern.h"

#include "cli/base/tool_error.h"

#include <cctype>
#include <climits>

namespace cli {

namespace {

bool isDigit(char c) {
    // isdigit() is undefined for negative values, which a plain char may hold for bytes above 127.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Frame numbers have at most nine digits.
constexpr size_t LARGEST_FRAME_DIGITS = 9;
constexpr int LARGEST_FRAME = 999999999;

ToolError patternError(const std::string &path, const std::string &what) {
    return ToolError(EXIT_USAGE, "\"" + path + "\": " + what);
}

} // namespace

FramePattern::FramePattern(const std::string &path) {
    // Literal characters go to prefix_ until the frame number is met, then to suffix_.
    std::string *out = &prefix_;
    for (size_t i = 0; i < path.size();) {
        const char c = path[i];
        if (c == '#' || (c == '%' && i + 1 < path.size() && path[i + 1] != '%')) {
            if (hasNumber_)
                throw patternError(path, "holds more than one frame number");
            hasNumber_ = true;
            if (c == '#') {
                size_t end = i;
                while (end < path.size() && path[end] == '#')
                    ++end;
                // Four '#' give width 4 and keep the '0' padding, so frame 7 becomes 0007.
                width_ = static_cast<int>(end - i);
                i = end;
            } else {
                size_t at = i + 1;
                pad_ = ' ';
                if (path[at] == '0') {
                    pad_ = '0';
                    ++at;
                }
                size_t digits = at;
                while (digits < path.size() && isDigit(path[digits]))
                    ++digits;
                // At most two digits of width are taken, which also keeps stoi() in range. For
                // %04d the first 0 has set the padding and the 4 is the width.
                if (digits - at > 2 || digits >= path.size() || path[digits] != 'd')
                    throw patternError(path, "'%' must start %d, %0Nd or %Nd (or be written %%)");
                width_ = digits > at ? std::stoi(path.substr(at, digits - at)) : 0;
                i = digits + 1;
            }
            out = &suffix_;
            continue;
        }
        if (c == '%') {
            if (i + 1 >= path.size())
                throw patternError(path, "ends in a lone '%' (write %% for a '%')");
            // Both characters are skipped but c is pushed once, so "%%" yields a single '%'.
            i += 2; // "%%"
        } else {
            ++i;
        }
        out->push_back(c);
    }
}

std::string FramePattern::forFrame(int frame) const {
    if (!hasNumber_)
        return prefix_;
    std::string number = std::to_string(frame);
    // The width is a minimum: frame 12345 in a pattern of width 4 keeps its five digits.
    if (static_cast<int>(number.size()) < width_)
        number.insert(0, static_cast<size_t>(width_) - number.size(), pad_);
    return prefix_ + number + suffix_;
}

FrameRange parseFrameRange(const std::string &text) {
    const ToolError bad(EXIT_USAGE, "--frames \"" + text +
                                        "\": expected a frame number N or a range A-B, "
                                        "with 0 <= A <= B");
    auto number = [&](size_t from, size_t to) {
        if (from == to)
            throw bad;
        for (size_t i = from; i < to; ++i)
            if (!isDigit(text[i]))
                throw bad;
        // Leading zeros do not count as digits. In "0-5" the search from 0 stops at the dash,
        // which is not before `to`, so the number has 0 digits and passes as frame 0. Nine digits
        // at most keep stoi() within int.
        const size_t first = text.find_first_not_of('0', from);
        const size_t digits = first < to ? to - first : 0;
        if (digits > LARGEST_FRAME_DIGITS)
            throw ToolError(EXIT_USAGE, "--frames \"" + text + "\": the frame number " +
                                            text.substr(from, to - from) +
                                            " is too large; frame numbers go up to " +
                                            std::to_string(LARGEST_FRAME));
        return std::stoi(text.substr(from, to - from));
    };
    // The split is at the first dash: "-5" then has an empty first number and "1-2-3" a dash in
    // its second, and number() refuses both.
    const size_t dash = text.find('-');
    FrameRange range{};
    if (dash == std::string::npos) {
        range.first = range.last = number(0, text.size());
    } else {
        range.first = number(0, dash);
        range.last = number(dash + 1, text.size());
    }
    if (range.first > range.last)
        throw ToolError(EXIT_USAGE, "--frames \"" + text + "\": the first frame " +
                                        std::to_string(range.first) + " comes after the last " +
                                        std::to_string(range.last) +
                                        "; write the range A-B with A <= B");
    return range;
}

bool holdsFrameNumber(const std::string &path) {
    try {
        return FramePattern(path).hasFrameNumber();
    } catch (const ToolError &) {
        return false;
    }
}

} // namespace cli
