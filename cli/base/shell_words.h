// Text for POSIX shell scripts that the shell reads back exactly as given.
#ifndef LENSMIST_CLI_BASE_SHELL_WORDS_H
#define LENSMIST_CLI_BASE_SHELL_WORDS_H

#include <string>

namespace cli {

// `text` as one shell word in single quotes, each ' written '\''; the shell
// expands nothing inside: no $, `, \, globs or word splitting.
std::string shellQuoted(const std::string &text);

} // namespace cli

#endif
