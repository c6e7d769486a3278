#include "cli/plan/settings_output.h"

#include "cli/base/tool_error.h"
#include "cli/plan/settings_reading.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace cli {

OutputTarget examineSettingsOutput(const std::string &path, const char *option,
                                   const SettingsOutputRules &rules) {
    OutputRules outputRules;
    outputRules.force = rules.force;
    outputRules.sync = rules.sync;
    outputRules.content = rules.text ? OutputContent::Text : OutputContent::Binary;
    OutputTarget target = examineOutput(path, option, outputRules);
    if (target.kind != OutputKind::ReplaceFile || rules.force)
        return target;
    if (const std::optional<std::string> why = whyNotSettingsBlock(target.filePath))
        throw ToolError(EXIT_OUTPUT, path + " exists and " + *why +
                                         (rules.forceOffered
                                              ? "; give --force to replace it, or name another file"
                                              : "; it is left alone: move it away, or name "
                                                "another file"));
    if (rules.onlyDefaults)
        throw ToolError(EXIT_OUTPUT,
                        path +
                            " exists, and no value is given to write: it would be replaced by "
                            "the module's defaults. Give the values (--focus-area, --blur, "
                            "--near, --far), or --force to write the defaults over it; "
                            "'lensmist settings show " +
                            path + "' shows what it holds");
    return target;
}

void writeSettingsOutput(const OutputTarget &target, const std::string &bytes) {
    PreparedOutput(target, std::vector<uint8_t>(bytes.begin(), bytes.end())).commit();
}

} // namespace cli
