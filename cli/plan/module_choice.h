// Which module file the tool loads, and where that path came from, so that a
// message about the file can say what to change.
#ifndef LENSMIST_CLI_PLAN_MODULE_CHOICE_H
#define LENSMIST_CLI_PLAN_MODULE_CHOICE_H

#include "harness/module_file.h"

#include <memory>
#include <string>

namespace cli {

struct ModuleChoice {
    enum class Source { Option, Environment, BesideExecutable };
    std::string path;
    Source source = Source::BesideExecutable;
    // How the caller names the choice and where its default lies, for messages.
    std::string option = "--module";
    std::string defaultPlace = "the lensmist executable";
};

// `--module` when given, else LENSMIST_MODULE when set and not empty, else the
// module beside the executable.
ModuleChoice chooseModule(const std::string &fromOption);

// The same for a caller that is not the tool: its option is called `option`,
// and its default module is `defaultPath`, beside `defaultPlace`.
ModuleChoice chooseModule(const std::string &fromOption, const std::string &option,
                          const std::string &defaultPath, const std::string &defaultPlace);

// The default shown in help texts.
std::string defaultModuleText();

// The module file opened as the host opens it and started; shut down when this
// goes. Throws ToolError (module) naming the file, where its path came from,
// --module and LENSMIST_MODULE.
class LoadedModule {
public:
    explicit LoadedModule(const ModuleChoice &choice);
    ~LoadedModule();
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;

    const harness::ModuleFile &file() const { return *file_; }
    int32_t startupAnswer() const { return startupAnswer_; }

private:
    std::unique_ptr<harness::ModuleFile> file_;
    int32_t startupAnswer_ = 0;
};

} // namespace cli

#endif
