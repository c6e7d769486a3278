// `lensmist info`: what a module file holds, in words.
#ifndef LENSMIST_CLI_INFO_INFO_COMMAND_H
#define LENSMIST_CLI_INFO_INFO_COMMAND_H

#include "cli/plan/module_choice.h"

#include <string>

namespace cli {

// The report on the chosen module; throws ToolError (module).
std::string describeModule(const ModuleChoice &module);

// What the report shows, for the command's help.
std::string infoHelpFooter();

} // namespace cli

#endif
