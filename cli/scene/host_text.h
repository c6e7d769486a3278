// Names as the host holds them: 8-bit Windows-1252 text. The tool's own text
// (scene files, the command line, the terminal) is UTF-8.
#ifndef LENSMIST_CLI_SCENE_HOST_TEXT_H
#define LENSMIST_CLI_SCENE_HOST_TEXT_H

#include "cli/base/tool_error.h"

#include <optional>
#include <string>

namespace cli {

// The Windows-1252 bytes of UTF-8 text; nothing when the text is not UTF-8 or
// holds a character that Windows-1252 cannot write (`bad` then names it, as
// U+XXXX or "byte 0xXX").
std::optional<std::string> hostTextOf(const std::string &utf8, std::string *bad = nullptr);

// The host's text for a name given in UTF-8 by `where` (an option, or a field
// of a scene file); throws ToolError with `code` naming the character that
// Windows-1252 cannot write.
std::string hostNameOf(const std::string &utf8, const std::string &where, ExitCode code);

// A focus object's name from the command line (UTF-8) as the host's 8-bit
// text. Throws ToolError (usage), naming `option`, for a name Windows-1252
// cannot write, one longer than the 254 bytes a saved block keeps, or one
// holding a zero byte.
std::string focusNameForHost(const std::string &utf8, const char *option);

// UTF-8 for Windows-1252 bytes; the five bytes that code no character show as U+FFFD.
std::string utf8Of(const std::string &hostText);

} // namespace cli

#endif
