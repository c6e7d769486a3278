// Settings blocks written by the output rules, with two refusals of their own:
// a file that is not a settings block is not replaced by one, and a block of
// nothing but defaults does not replace an existing file (unless forced).
#ifndef LENSMIST_CLI_PLAN_SETTINGS_OUTPUT_H
#define LENSMIST_CLI_PLAN_SETTINGS_OUTPUT_H

#include "cli/output/output_target.h"

#include <string>

namespace cli {

struct SettingsOutputRules {
    bool force = false;        // replace read-only files and files that are no settings block
    bool sync = true;          // as OutputRules::sync
    bool text = false;         // the text form (it may go to a terminal)
    bool onlyDefaults = false; // the block holds nothing the command line set
    bool forceOffered = true;  // the command has --force (the messages say so)
};

// Examines `path` as an output for a settings block. Throws ToolError (output)
// as examineOutput does, and unless `force` for an existing file that the
// module would not read as a settings block, or that a block of `onlyDefaults`
// would replace. `option` names the path in messages.
OutputTarget examineSettingsOutput(const std::string &path, const char *option,
                                   const SettingsOutputRules &rules);

// Writes the block's bytes to a target examineSettingsOutput gave.
void writeSettingsOutput(const OutputTarget &target, const std::string &bytes);

} // namespace cli

#endif
