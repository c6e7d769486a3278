/*
 * Keeps an existing file from being lost to a settings block by mistake, and writes the block.
 * examineSettingsOutput lets the general output rules judge the path first, then adds refusals of
 * its own, from the cheap size test to reading the content. The target it returns is what
 * writeSettingsOutput takes.
 */
#include "cli/plan/settings_output.h"

#include "cli/base/tool_error.h"
#include "cli/plan/settings_reading.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace cli {

namespace {

// A text block holds five short lines; a binary one 524 bytes.
constexpr off_t MOST_BLOCK_BYTES = 64 * 1024;

std::string forceAdvice(const SettingsOutputRules &rules) {
    return rules.forceOffered ? "; give --force to replace it, or name another file"
                              : "; it is left alone: move it away, or name another file";
}

} // namespace

OutputTarget examineSettingsOutput(const std::string &path, const char *option,
                                   const SettingsOutputRules &rules) {
    OutputRules outputRules;
    outputRules.force = rules.force;
    outputRules.sync = rules.sync;
    outputRules.content = rules.text ? OutputContent::Text : OutputContent::Binary;
    OutputTarget target = examineOutput(path, option, outputRules);
    // A target that replaces no file, or a forced write, needs nothing beyond examineOutput's
    // checks.
    if (target.kind != OutputKind::ReplaceFile || rules.force)
        return target;
    // Far larger than any block: not read to find that out.
    struct stat info {};
    // A failed stat refuses nothing here and leaves the verdict to the content check. Exactly
    // 65536 bytes still passes.
    if (stat(target.filePath.c_str(), &info) == 0 && info.st_size > MOST_BLOCK_BYTES)
        throw ToolError(EXIT_OUTPUT, path + " exists and is not a settings file (it holds " +
                                         std::to_string(info.st_size) + " bytes)" +
                                         forceAdvice(rules));
    if (const std::optional<std::string> why = whyNotSettingsBlock(target.filePath))
        throw ToolError(EXIT_OUTPUT, path + " exists and " + *why + forceAdvice(rules));
    // Reached only when the existing file reads as a settings block, so there are real values to
    // lose.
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

// The bytes go out as given; text or binary was settled when the target was examined.
void writeSettingsOutput(const OutputTarget &target, const std::string &bytes) {
    PreparedOutput(target, std::vector<uint8_t>(bytes.begin(), bytes.end())).commit();
}

} // namespace cli
