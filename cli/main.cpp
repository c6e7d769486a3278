// lensmist: runs the Lensmist module, through the host simulator, on color and
// depth passes as renderers write them.
#include "cli/base/console.h"
#include "cli/farm/farm_command.h"
#include "cli/info/info_command.h"
#include "cli/base/interrupt.h"
#include "cli/plan/module_choice.h"
#include "cli/plan/option_values.h"
#include "cli/preview/preview_command.h"
#include "cli/preview/preview_library.h"
#include "cli/render/render_command.h"
#include "cli/plan/render_options.h"
#include "cli/settings/settings_command.h"
#include "cli/base/tool_error.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cstdio>
#include <new>

namespace {

constexpr char COMMANDS_HINT[] = "run 'lensmist --help' for the commands, 'lensmist COMMAND "
                                 "--help' for the options of one";

// Where the parse stores its results. The options are bound to these fields, so the object must
// stay in place until the chosen command has run.
struct Flags {
    cli::RenderRequest render;
    std::string infoModule;
    cli::SettingsShowRequest show;
    cli::SettingsWriteRequest write;
};

// The deepest command that was named on the command line.
const CLI::App *namedCommand(const CLI::App &app) {
    // Without an argument, get_subcommands gives the commands the parse has met, not those
    // defined. The loop returns on its first turn, so it follows the first of them down and stops
    // where no further command was named.
    for (const CLI::App *sub : app.get_subcommands())
        return namedCommand(*sub);
    return &app;
}

// "settings show" for that command, "" for the tool itself.
std::string commandWords(const CLI::App &command) {
    // Only the tool itself has no parent, and its name is left out. For show, the call on its
    // parent gives "settings", and the result is "settings show".
    const CLI::App *parent = command.get_parent();
    if (parent == nullptr)
        return "";
    const std::string above = commandWords(*parent);
    return above.empty() ? command.get_name() : above + " " + command.get_name();
}

// "lensmist settings show"
std::string commandPath(const CLI::App &command) {
    const std::string words = commandWords(command);
    return words.empty() ? "lensmist" : "lensmist " + words;
}

std::string commandList(const CLI::App &command) {
    std::string list;
    // The empty filter asks for all defined subcommands, whether named on the command line or not.
    for (const CLI::App *sub : command.get_subcommands({}))
        list += (list.empty() ? "" : ", ") + sub->get_name();
    return list;
}

// What CLI11 left over, in the order given, as one message; "" for nothing.
std::string extrasMessage(const CLI::App &command) {
    const std::vector<std::string> extras = command.remaining();
    if (extras.empty())
        return "";
    const std::string name = commandPath(command);
    // An unknown option is reported before stray arguments, and only the first one. A lone "-" and
    // "--" do not count as options.
    for (const std::string &extra : extras)
        if (extra.size() > 1 && extra[0] == '-' && extra != "--") {
            // Cuts off a value given with the option, so "--colour=x" is looked up as "--colour".
            // Without "=", find returns npos and the whole text stays.
            const std::string option = extra.substr(0, extra.find('='));
            std::string message = "unknown option " + option + " for '" + name + "'";
            const std::string suggestion = cli::closestName(option, cli::longOptionNames(command));
            if (!suggestion.empty())
                message += "; did you mean " + suggestion + "?";
            return message;
        }
    // Reached only when none of the leftovers is an option; two of them read as "a", "b".
    std::string list;
    for (const std::string &extra : extras)
        list += (list.empty() ? "\"" : ", \"") + extra + "\"";
    return "'" + name + "' does not take " +
           (extras.size() > 1 ? "the arguments " : "the argument ") + list;
}

// The message for a failed parse: an unknown option or argument first, as
// CLI11 would report a missing one before it.
std::string parseErrorMessage(const CLI::ParseError &error, const CLI::App &app) {
    // When a parse fails, this is the deepest command reached so far, and its leftovers are the
    // ones reported.
    const CLI::App *command = namedCommand(app);
    const std::string extras = extrasMessage(*command);
    if (!extras.empty())
        return extras;
    // A required item is missing, and the command has subcommands of which none was named. For
    // "lensmist settings" the text is: 'lensmist settings' needs a command: show, write. Other
    // failures keep CLI11's own text.
    if (dynamic_cast<const CLI::RequiredError *>(&error) != nullptr &&
        !command->get_subcommands({}).empty() && command->get_subcommands().empty())
        return "'" + commandPath(*command) + "' needs a command: " + commandList(*command);
    return error.what();
}

// A command word that names no command is named, with the nearest command.
void requireKnownCommand(int argc, char **argv, const CLI::App &app) {
    // Follows the leading words of the command line down the tree of commands, and stops at the
    // first argument that begins with a dash. Nothing after that argument is checked here.
    const CLI::App *command = &app;
    for (int at = 1; at < argc && argv[at][0] != '-'; ++at) {
        const std::vector<const CLI::App *> subs = command->get_subcommands({});
        // This command has no subcommands, so the remaining words are its own arguments and are
        // left to the parser.
        if (subs.empty())
            return;
        const std::string given = argv[at];
        std::vector<std::string> names;
        const CLI::App *found = nullptr;
        for (const CLI::App *sub : subs) {
            names.push_back(sub->get_name());
            if (sub->get_name() == given)
                found = sub;
        }
        if (found != nullptr) {
            command = found;
            continue;
        }
        // Empty at the top level, where commandWords would give only a stray space. For "settings
        // shwo" it is "settings ", so the message, the suggestion and the list all show the full
        // command.
        const std::string parent = command == &app ? "" : commandWords(*command) + " ";
        std::string message = "unknown command \"" + parent + given + "\"";
        const std::string suggestion = cli::closestName(given, names);
        if (!suggestion.empty())
            message += "; did you mean '" + parent + suggestion + "'?";
        std::string list;
        for (const std::string &name : names)
            list += (list.empty() ? "" : ", ") + parent + name;
        throw cli::ToolError(cli::EXIT_USAGE, message + " (the commands: " + list + ")");
    }
}

int run(int argc, char **argv, cli::Console &console) {
    CLI::App app{"lensmist: the Lensmist depth-of-field filter module, run on renders "
                 "through the host simulator."};
    app.set_version_flag("--version", "lensmist " LENSMIST_VERSION);
    // Exactly one command must be named, which the dispatch at the end of this function relies on.
    app.require_subcommand(1);
    app.footer(std::string("The module file: --module FILE, else the environment variable\n"
                           "LENSMIST_MODULE, else liblensmist.so beside the executable.\n") +
               cli::EXIT_CODES_TEXT);

    Flags flags;
    CLI::App *info = app.add_subcommand(
        "info", "load the module, list its servers and show what a new filter instance holds");
    cli::addModuleOption(*info, flags.infoModule);
    info->footer(cli::infoHelpFooter());

    CLI::App *render = app.add_subcommand(
        "render", "filter a frame (or a sequence) with the module and write the result");
    cli::addRenderOptions(*render, flags.render);
    // Filled by the options that addFarmCommands defines. The lambda gives the submit command the
    // same render options as render itself, but bound to farmSubmit.render, so the two commands do
    // not share values.
    cli::FarmSubmitRequest farmSubmit;
    cli::FarmStatusRequest farmStatus;
    const cli::FarmCommands farm =
        cli::addFarmCommands(app, farmSubmit, farmStatus, [&](CLI::App &submit) {
            cli::addRenderOptions(submit, farmSubmit.render);
        });
    cli::preview::PreviewFlags previewFlags;
    CLI::App *preview = cli::preview::definePreview(app, previewFlags);

    CLI::App *settings = app.add_subcommand(
        "settings", "show a settings file the host saved, or write one for the host");
    // settings alone is not enough: show or write must follow.
    settings->require_subcommand(1);
    CLI::App *show = settings->add_subcommand(
        "show", "print the form and the five values of a settings file, as the module reads it");
    cli::addSettingsShowOptions(*show, flags.show);
    cli::addModuleOption(*show, flags.show.modulePath);
    CLI::App *write = settings->add_subcommand(
        "write", "write a settings file the host loads, made by the module's own saveInstance");
    cli::addSettingsWriteOptions(*write, flags.write);
    cli::addModuleOption(*write, flags.write.modulePath);

    // Comes after all commands are defined, since it searches them, and before the parse, so that
    // a misspelt command gets this message and not one from CLI11. Its ToolError is caught in
    // main.
    requireKnownCommand(argc, argv, app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        // CLI11 reports --help and --version as exceptions with exit code 0; exit prints their
        // text and returns that code.
        if (error.get_exit_code() == 0)
            return app.exit(error);
        console.error(parseErrorMessage(error, app));
        console.error(COMMANDS_HINT);
        return cli::EXIT_USAGE;
    }

    // One command was named, so at most one of these tests leads to a run; what passes them all is
    // handled as render.
    if (info->parsed()) {
        std::fputs(cli::describeModule(cli::chooseModule(flags.infoModule)).c_str(), stdout);
        return cli::EXIT_OK;
    }
    if (show->parsed()) {
        std::fputs(cli::showSettings(flags.show, console).c_str(), stdout);
        return cli::EXIT_OK;
    }
    if (write->parsed()) {
        cli::writeSettings(flags.write, console);
        return cli::EXIT_OK;
    }

    if (farm.submit->parsed())
        return cli::runFarmSubmit(*farm.submit, farmSubmit, console);
    if (farm.status->parsed())
        return cli::runFarmStatus(farmStatus, console);
    if (preview->parsed())
        return cli::preview::runPreviewFromLibrary(previewFlags, console);

    // Progress is shown only when standard error is a terminal, so a log file or pipe does not
    // receive it.
    const bool progress = !flags.render.quiet && isatty(STDERR_FILENO) == 1;
    cli::runRender(flags.render, console, progress);
    return cli::EXIT_OK;
}

} // namespace

int main(int argc, char **argv) {
    // Installed before anything else, so a signal during loading or parsing is recorded too.
    cli::installInterruptHandlers();
    cli::Console console;
    try {
        return run(argc, argv, console);
    } catch (const cli::ToolError &error) {
        console.error(error.what());
        return error.code();
    } catch (const std::bad_alloc &) {
        // std::bad_alloc is also a std::exception, so it has to be caught before the general
        // handler to get this plain text. Both handlers fall through to the general failure code
        // below, while a ToolError brings its own.
        console.error("out of memory");
    } catch (const std::exception &error) {
        console.error(error.what());
    }
    return cli::EXIT_FAILURE_OTHER;
}
