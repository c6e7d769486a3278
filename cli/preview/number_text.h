// Numbers as the page and its messages show them.
#ifndef LENSMIST_CLI_PREVIEW_NUMBER_TEXT_H
#define LENSMIST_CLI_PREVIEW_NUMBER_TEXT_H

#include <string>

namespace cli::preview {

// Every digit needed to read back the same double.
std::string numberText(double value);

} // namespace cli::preview

#endif
