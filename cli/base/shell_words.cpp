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

std::string shellCommand(const std::vector<std::string> &words) {
    std::string command;
    for (const std::string &word : words) {
        if (!command.empty())
            command += ' ';
        command += shellQuoted(word);
    }
    return command;
}

} // namespace cli
