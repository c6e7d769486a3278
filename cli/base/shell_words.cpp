/*
 * Quotes text for the shell: it's becomes 'it'\''s', and an empty text becomes ''.
 */
#include "cli/base/shell_words.h"

namespace cli {

std::string shellQuoted(const std::string &text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

} // namespace cli
