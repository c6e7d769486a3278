// `lensmist settings write` makes the blocks the module's own saveInstance
// makes, `lensmist settings show` reads them back as the module does, and the
// bundled samples hold what the README says.
#include "tool_runner.h"

#include "harness/filter_host.h"
#include "harness/settings_file.h"
#include "support/test_module.h"

#include "host/settings_block.h"

#include <gtest/gtest.h>

namespace cli_testing {
namespace {

// The bytes the module saves for these settings, as a file holds them.
std::string savedByModule(const harness::FilterSettings &settings, int32_t mode) {
    // The module, not a stored file, supplies the expected bytes, so the tests compare the tool
    // with what the module really saves. The settings must be applied to the instance before the
    // save. Locals are destroyed in reverse order, so the instance goes before its host and the
    // host before the services it was built on.
    harness::HostServices services;
    harness::FilterHost host(testing_support::moduleUnderTest(), services);
    host.requireHandler();
    harness::FilterInstance instance = host.createInstance();
    harness::applySettings(host, instance.get(), settings);
    return harness::settingsFileBytes(host, instance.get(), mode);
}

// Returns the entire text expected from `settings show`, so callers can compare with equality
// instead of searching for parts. The values are inserted as given: a caller passes a name with
// its quotes, as in "\"Cone\"", and a bare none for an unset one. The version is fixed at 1, so
// this suits only blocks of that version.
std::string shown(const std::string &path, const std::string &form, const std::string &area,
                  const std::string &blur, const std::string &near, const std::string &far) {
    return path + ": a settings block in " + form + ", as the module reads it\n" +
           "  version:             1\n" + "  Depth of focus area: " + area + "\n" +
           "  Amount of blur:      " + blur + "\n" + "  near focus object:   " + near + "\n" +
           "  far focus object:    " + far + "\n";
}

TEST(SettingsCommand, WriteMakesTheModulesBlockAndShowReadsItBack) {
    TempFolder folder;
    harness::FilterSettings settings;
    settings.nearName = "Caf\xE9"; // "Café" in the host's 8-bit text
    settings.farName = "Cone";
    settings.focusArea = 0.1;
    settings.blurAmount = 8;
    const struct {
        int32_t mode;
        std::vector<std::string> flag;
        // Serves both as the trace label and as the words `show` must print for this form.
        const char *form;
    } forms[] = {{IO_BINARY, {}, "binary form (524 bytes)"},
                 {IO_TEXT, {"--text"}, "text form (five lines)"}};
    for (const auto &form : forms) {
        SCOPED_TRACE(form.form);
        // Both forms write to the same path, so the second pass also replaces the binary block of
        // the first with a text block, and needs no --force for it.
        const std::string path = folder.file("written.settings");
        // The name goes in as UTF-8 here, while `settings` above holds it with one byte for the
        // last letter. Equal files therefore prove the conversion on writing, and the `show` check
        // below proves the way back.
        std::vector<std::string> arguments{"settings", "write",  path,   "--near",
                                           "Café",     "--far",  "Cone", "--focus-area",
                                           "0.1",      "--blur", "8"};
        arguments.insert(arguments.end(), form.flag.begin(), form.flag.end());
        const ToolResult write = runTool(arguments);
        ASSERT_EQ(write.exitCode, 0) << write.err;
        EXPECT_EQ(write.err, "");
        EXPECT_EQ(readFileText(path), savedByModule(settings, form.mode));

        const ToolResult show = runTool({"settings", "show", path});
        ASSERT_EQ(show.exitCode, 0) << show.err;
        EXPECT_EQ(show.out, shown(path, form.form, "0.1", "8", "\"Café\"", "\"Cone\""));
        EXPECT_EQ(show.err, "");
    }
}

TEST(SettingsCommand, DefaultsAndOverwriting) {
    TempFolder folder;
    const std::string path = folder.file("s.settings");
    // Leaves a text block with blur 9 behind. The next write gives another blur and no --text, so
    // a leftover of either the old form or the old value would show in the comparison.
    ASSERT_EQ(runTool({"settings", "write", path, "--blur", "9", "--text"}).exitCode, 0);
    const ToolResult write = runTool({"settings", "write", path, "--blur", "5"});
    ASSERT_EQ(write.exitCode, 0) << write.err;
    EXPECT_EQ(write.out, "wrote " + path + " (binary form)\n");
    // Everything but the blur stays at the defaults of FilterSettings, which must agree with the
    // tool's own: focus area 0 and no names.
    harness::FilterSettings expected;
    expected.blurAmount = 5;
    EXPECT_EQ(readFileText(path), savedByModule(expected, IO_BINARY));
    const ToolResult show = runTool({"settings", "show", path});
    EXPECT_EQ(show.out, shown(path, "binary form (524 bytes)", "0", "5", "none", "none"));
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"s.settings"}); // no temporary file left
}

TEST(SettingsCommand, RefusedRequests) {
    TempFolder folder;
    // This file has two jobs: it is the malformed input of one `show` case, and the only entry the
    // folder may hold after each refused request.
    writeFileText(folder.file("notes.txt"), "two\nlines\n");
    // The exit codes follow the kind of refusal: 2 for arguments that can't be accepted, 5 for a
    // destination that can't be written, 3 for a settings file that is absent or malformed. The
    // 255-letter name is one past the limit of 254. Each message is a fragment to look for in
    // stderr, not the whole text.
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        const char *message;
    } cases[] = {
        {{"settings", "write", "{dir}/s.settings", "--focus-area", "-1"},
         2,
         "--focus-area: \"-1\": it needs 0 or more"},
        {{"settings", "write", "{dir}/s.settings", "--focus-area", "inf"},
         2,
         "--focus-area: \"inf\": it needs a finite number"},
        {{"settings", "write", "{dir}/s.settings", "--blur", "-2"},
         2,
         "--blur: \"-2\": it needs 0 or more"},
        {{"settings", "write", "{dir}/s.settings", "--blur", "2.5"}, 2, "it needs a whole number"},
        {{"settings", "write", "{dir}/s.settings", "--far", "\xE2\x82\xAC\xE2\x84\xA2\xE2\x86\x92"},
         2,
         "holds \"\xE2\x86\x92\" (U+2192), which the host's 8-bit names"},
        {{"settings", "write", "{dir}/s.settings", "--near", std::string(255, 'n')},
         2,
         "--near: a focus object's name holds at most 254 characters"},
        {{"settings", "write", "{dir}/s.settings", "--bulr", "2"}, 2, "did you mean --blur?"},
        {{"settings", "write", "{dir}"}, 5, "is a folder; give a file name"},
        {{"settings", "write", "{dir}/none/s.settings"}, 5, "s.settings"},
        {{"settings", "show", "{dir}/none.settings"},
         3,
         "settings file not found: {dir}/none.settings"},
        {{"settings", "show", "{dir}/notes.txt"},
         3,
         "notes.txt is not a valid text settings file: it holds 2 values, not 5"},
        {{"settings", "show"}, 2, "FILE is required"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> arguments;
        // Taken by value, because the placeholder is replaced in the copy while the table stays
        // const.
        for (std::string argument : c.arguments) {
            // Searches again from the start after each replacement and stops when no placeholder
            // is left; 5 is the length of "{dir}". The folder's path is known only at run time, so
            // the table can't hold it.
            for (size_t at; (at = argument.find("{dir}")) != std::string::npos;)
                argument.replace(at, 5, folder.path());
            arguments.push_back(argument);
        }
        std::string message = c.message;
        for (size_t at; (at = message.find("{dir}")) != std::string::npos;)
            message.replace(at, 5, folder.path());
        SCOPED_TRACE(message);
        const ToolResult run = runTool(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        // A refused write must leave neither its target nor a temporary file.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"notes.txt"});
    }
}

TEST(SettingsCommand, BundledSamplesHoldTheReadmeSettings) {
    // The first pair is spelled out because the list takes its element type from it; the second
    // can then be a plain braced pair.
    for (const auto &[file, form] :
         {std::pair<std::string, std::string>{"settings/lensmist-binary.settings",
                                              "binary form (524 bytes)"},
          {"settings/lensmist-text.settings", "text form (five lines)"}}) {
        const ToolResult show = runTool({"settings", "show", samplesPath(file)});
        ASSERT_EQ(show.exitCode, 0) << show.err;
        // `show` repeats the path as it was given, so the expected text needs the same samplesPath
        // result as the command.
        EXPECT_EQ(show.out, shown(samplesPath(file), form, "4", "8", "\"Monkey\"", "\"Cone\""));
    }
}

} // namespace
} // namespace cli_testing
