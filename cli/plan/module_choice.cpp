/*
 * Chooses the module file to load and keeps it started for the life of a LoadedModule.
 * chooseModule records the source of the path along with the path itself, and whereFrom turns that
 * into the advice added to load errors. The constructor opens and starts the module, the
 * destructor shuts it down.
 */
#include "cli/plan/module_choice.h"

#include "harness/host_error.h"
#include "cli/base/tool_error.h"

#include <cstdlib>
#include <fstream>

namespace cli {

namespace {

const char *environmentPath() {
    const char *named = std::getenv("LENSMIST_MODULE");
    return named != nullptr && *named != '\0' ? named : nullptr;
}

std::string whereFrom(const ModuleChoice &choice) {
    switch (choice.source) {
    case ModuleChoice::Source::Option:
        return "the path was given by " + choice.option;
    case ModuleChoice::Source::Environment:
        return "the path was set by the environment variable LENSMIST_MODULE";
    case ModuleChoice::Source::BesideExecutable:
        break;
    }
    return "the path is the default, beside " + choice.defaultPlace + " (neither " + choice.option +
           " nor LENSMIST_MODULE was set)";
}

// A Windows executable starts with "MZ"; the host's plug-in is one.
bool isWindowsLibrary(const std::string &path) {
    // A file that is missing or shorter than two bytes gives false, so its fault is reported when
    // the module is opened.
    std::ifstream file(path, std::ios::binary);
    char magic[2] = {};
    return file.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

} // namespace

ModuleChoice chooseModule(const std::string &fromOption) {
    if (!fromOption.empty())
        return {fromOption, ModuleChoice::Source::Option};
    if (const char *named = environmentPath())
        return {named, ModuleChoice::Source::Environment};
    return {harness::defaultModulePath(), ModuleChoice::Source::BesideExecutable};
}

ModuleChoice chooseModule(const std::string &fromOption, const std::string &option,
                          const std::string &defaultPath, const std::string &defaultPlace) {
    ModuleChoice choice = chooseModule(fromOption);
    // Only the default is replaced by the caller's; a path from the option or the environment
    // stands.
    if (choice.source == ModuleChoice::Source::BesideExecutable)
        choice.path = defaultPath;
    choice.option = option;
    choice.defaultPlace = defaultPlace;
    return choice;
}

std::string defaultModuleText() {
    return chooseModule("").path;
}

LoadedModule::LoadedModule(const ModuleChoice &choice) {
    const std::string advice = " (" + whereFrom(choice) + "); name the module file with " +
                               (choice.option == "--module" ? "--module FILE" : choice.option) +
                               " or LENSMIST_MODULE";
    // Tested before opening, so that this common mix-up gets its own explanation instead of a
    // plain load error.
    if (isWindowsLibrary(choice.path))
        throw ToolError(EXIT_MODULE, choice.path +
                                         " is a 32-bit Windows library: the plug-in for the host "
                                         "(Lightwave), which copies it into its plug-in folder. "
                                         "This tool loads the native module, liblensmist.so" +
                                         advice);
    try {
        file_ = std::make_unique<harness::ModuleFile>(choice.path);
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what() + advice);
    }
    // The answer is only stored; judging it is left to the caller. If an exception leaves the
    // constructor, the destructor does not run and shutdown is not called.
    startupAnswer_ = file_->startup();
}

LoadedModule::~LoadedModule() {
    // Runs while the file is still open: file_ is destroyed only after this body ends.
    file_->shutdown();
}

} // namespace cli
