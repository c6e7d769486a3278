/*
 * Implements showing and writing of settings blocks, with the module itself doing the reading and
 * the making of the block. Showing resolves the module, loads the file through a host built for
 * that one call, and returns the report as a string while warnings go to the console. Writing
 * checks the request and the output target first, then overlays the given options on a new
 * instance's values and has the block made in memory. The target is written last, so a failure in
 * an earlier step ends the call before writeSettingsOutput is reached.
 */
#include "cli/settings/settings_command.h"

#include "cli/image/image_io.h"
#include "cli/scene/host_text.h"
#include "harness/host_error.h"
#include "host/settings_block.h"
#include "cli/scene/host_text.h"
#include "cli/plan/module_choice.h"
#include "cli/plan/option_values.h"
#include "cli/plan/render_options.h"
#include "cli/plan/settings_output.h"
#include "cli/plan/settings_reading.h"
#include "cli/base/tool_error.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <optional>
#include <sstream>

namespace cli {

namespace {

// Shared by the help footers of both commands. The binary size follows from the layout: 3 * 4 + 2
// * 256 = 524 bytes.
constexpr char FORMS_TEXT[] =
    "A settings block is what the host saves for one Lensmist filter: its version (1), the\n"
    "\"Depth of focus area\", the \"Amount of blur\" and the names of the near and the far\n"
    "focus object. The host keeps it in one of two forms: binary (524 bytes: three\n"
    "big-endian single-precision numbers, then two 256-byte names) or text (five lines:\n"
    "the three numbers written as \" %f\", then the two names). 'lensmist render\n"
    "--settings FILE' takes either form.\n";

// The quotes tell the two cases apart: an empty name prints as a bare none, while an object really
// called none prints as "none" in quotes.
std::string nameText(const std::string &hostName) {
    return hostName.empty() ? "none" : "\"" + utf8Of(hostName) + "\"";
}

std::string formText(const harness::SettingsFileContents &contents) {
    return contents.mode == IO_BINARY
               ? "binary form (" + std::to_string(SETTINGS_BINARY_BYTES) + " bytes)"
               : std::string("text form (five lines)");
}

// Throws ToolError (usage) for a value the module would not treat as asked.
void checkWriteRequest(const SettingsWriteRequest &request) {
    // The converted names are dropped here; the calls are made only for the error they throw.
    // writtenSettings converts again once an instance exists, so a bad name is refused before the
    // output is examined or the module loaded.
    if (request.nearName)
        focusNameForHost(*request.nearName, "--near");
    if (request.farName)
        focusNameForHost(*request.farName, "--far");
}

// Takes the settings by value and replaces only the fields whose option was given. Presence is
// what counts, not the value: a blurAmount given as 0 overwrites the default, while an absent one
// keeps it. The version is passed through as read.
harness::FilterSettings writtenSettings(const SettingsWriteRequest &request,
                                        harness::FilterSettings settings) {
    if (request.focusArea)
        settings.focusArea = *request.focusArea;
    if (request.blurAmount)
        settings.blurAmount = *request.blurAmount;
    if (request.nearName)
        settings.nearName = focusNameForHost(*request.nearName, "--near");
    if (request.farName)
        settings.farName = focusNameForHost(*request.farName, "--far");
    return settings;
}

} // namespace

void addSettingsShowOptions(CLI::App &show, SettingsShowRequest &request) {
    show.add_option("FILE", request.path, "a settings file: a block the host saved, in either form")
        ->required()
        ->check(notEmpty("a file name"));
    show.footer(FORMS_TEXT);
}

// The options are bound to the request's fields by reference and filled in when the command line
// is parsed, so the request must outlive the parse.
void addSettingsWriteOptions(CLI::App &write, SettingsWriteRequest &request) {
    write
        .add_option("FILE", request.path,
                    "the settings file to write; - writes it to standard output. A\n"
                    "FIFO or a device is written in place, a link is followed, a file\n"
                    "replaced keeps its permissions; a file that is not a settings block\n"
                    "is replaced only with --force")
        ->required()
        ->check(notEmpty("a file name"));
    write.add_flag("--text", request.text, "write the text form (default: the binary form)");
    write.add_option("--near", request.nearName, "near focus object, by name")->type_name("NAME");
    write.add_option("--far", request.farName, "far focus object, by name")->type_name("NAME");
    addBlurOptions(write, request.focusArea, request.blurAmount);
    addWriteOptions(write, request.force, request.noSync);
    // One operand must be a std::string, since a char array and a literal cannot be joined with +.
    write.footer(std::string(FORMS_TEXT) +
                 "The block is made by the module's own saveInstance, from a new instance's\n"
                 "defaults and the options given; names are written as the host's 8-bit\n"
                 "text (Windows-1252). With no value given, an existing file is replaced\n"
                 "only with --force (it would get the defaults).");
}

// The host is declared after the module and the services it is built from, so it is destroyed
// before them. Keep that order.
SettingsReading readSettingsThroughModule(const ModuleChoice &module, const std::string &path) {
    const LoadedModule loaded(module);
    harness::HostServices services;
    harness::FilterHost host(loaded.file(), services);
    try {
        host.requireHandler();
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }
    return readSettingsWithModule(host, path);
}

std::string showSettings(const SettingsShowRequest &request, Console &console) {
    const SettingsReading reading =
        readSettingsThroughModule(chooseModule(request.modulePath), request.path);
    // Warnings are issued before the report is built, so they precede whatever the caller does
    // with the returned text.
    for (const std::string &warning : settingsWarnings(reading))
        console.warning(warning);

    const harness::FilterSettings &held = reading.held;
    std::ostringstream out;
    out << request.path << ": a settings block in " << formText(reading.contents)
        << ", as the module reads it\n";
    if (!reading.restRead)
        out << "  (its version is not 1: the module kept its own values, shown here)\n";
    out << "  version:             " << held.version << "\n"
        << "  Depth of focus area: " << singleText(held.focusArea) << "\n"
        << "  Amount of blur:      " << held.blurAmount << "\n"
        << "  near focus object:   " << nameText(held.nearName) << "\n"
        << "  far focus object:    " << nameText(held.farName) << "\n";
    return out.str();
}

OutputKind writeSettingsThroughModule(const SettingsWriteRequest &request,
                                      const ModuleChoice &module) {
    checkWriteRequest(request);
    SettingsOutputRules rules;
    rules.force = request.force;
    rules.sync = !request.noSync;
    rules.text = request.text;
    // The form does not count as a value: a request with only the text flag set still has
    // onlyDefaults true, and an existing file then needs force.
    rules.onlyDefaults =
        !request.nearName && !request.farName && !request.focusArea && !request.blurAmount;
    const OutputTarget target = examineSettingsOutput(request.path, "FILE", rules);
    const LoadedModule loaded(module);
    harness::HostServices services;
    harness::FilterHost host(loaded.file(), services);
    harness::FilterSettings settings;
    // Optional so that creation can happen inside the try block while the instance stays alive for
    // the save below. Being declared after the host, it is destroyed first.
    std::optional<harness::FilterInstance> instance;
    try {
        host.requireHandler();
        instance.emplace(host.createInstance());
        // Starts from what the module put in the new instance, so the defaults are the module's
        // own and are not repeated here.
        settings = writtenSettings(request, harness::readInstanceSettings(host, instance->get()));
        harness::applySettings(host, instance->get(), settings);
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }
    // The whole block is collected in memory first; an error from the module while saving is
    // thrown before any of it goes to the target.
    std::string bytes;
    try {
        bytes =
            harness::settingsFileBytes(host, instance->get(), request.text ? IO_TEXT : IO_BINARY);
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }
    writeSettingsOutput(target, bytes);
    return target.kind;
}

void writeSettings(const SettingsWriteRequest &request, Console &console) {
    const OutputKind kind = writeSettingsThroughModule(request, chooseModule(request.modulePath));
    // The examined kind decides the wording, not a comparison of the path. A text block written to
    // a file named a.set is reported as: wrote a.set (text form).
    const std::string wrote =
        "wrote " + (kind == OutputKind::StandardOutput ? std::string("the block") : request.path) +
        " (" + (request.text ? "text" : "binary") + " form)";
    // With the block on standard output, the line goes to stderr.
    if (kind == OutputKind::StandardOutput)
        console.note("lensmist: " + wrote);
    else
        console.out(wrote);
}

} // namespace cli
