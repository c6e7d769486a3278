/*
 * Prints a double with 17 significant digits, so 0.1 becomes 0.10000000000000001.
 */
#include "cli/preview/number_text.h"

#include <cstdio>

namespace cli::preview {

std::string numberText(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

} // namespace cli::preview
