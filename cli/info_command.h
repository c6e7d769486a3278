// `lensmist info`: what a module file holds, in words.
#ifndef LENSMIST_CLI_INFO_COMMAND_H
#define LENSMIST_CLI_INFO_COMMAND_H

#include <string>

namespace cli {

// The report on the module at `modulePath`; throws ToolError (module).
std::string describeModule(const std::string &modulePath);

} // namespace cli

#endif
