/*
 * Builds the text report on a plug-in module by loading it and questioning it. The report goes
 * from the module's header and servers to a live filter instance, made through the host simulator,
 * whose settings and needed buffers are read back. The text is gathered in a stream and returned
 * at the end, so a module that fails part way gives an error and no partial report. Host errors
 * raised while the report is built leave as tool errors with the module exit code.
 */
#include "cli/info/info_command.h"

#include "harness/filter_host.h"
#include "harness/host_error.h"
#include "harness/module_file.h"
#include "harness/settings_file.h"
#include "host/frame_access.h"
#include "host/module_header.h"
#include "cli/base/tool_error.h"

#include <cstdio>
#include <sstream>

namespace cli {

namespace {

// The buffer holds the longest result, 0xFFFFFFFF, with its terminator.
std::string hexText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// Nine significant digits are enough to tell any two float values apart, and %g drops trailing
// zeros, so 0.5 stays 0.5.
std::string numberText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// An unknown class is no error: it gets a general phrase and the report goes on.
std::string whatServerDoes(const std::string &serverClass) {
    if (serverClass == SERVER_CLASS_FILTER_HANDLER)
        return "the image filter: creates, copies, loads, saves and destroys filter\n"
               "     instances, and processes every rendered frame";
    if (serverClass == SERVER_CLASS_FILTER_INTERFACE)
        return "the options panel that edits one filter instance (the host shows it\n"
               "     through its panel services; this tool does not)";
    return "a kind of server this host does not know";
}

std::string buffersText(uint32_t bits) {
    if (bits == 0)
        return "none beyond color and alpha";
    std::string text;
    // Goes from bit 0 up, so the list is in bit order. Only the depth bit has a word; the others
    // show their number.
    for (int bit = 0; bit < 32; ++bit)
        if (bits & NEEDED_BUFFER_BIT(bit)) {
            if (!text.empty())
                text += ", ";
            text += bit == BUF_DEPTH ? std::string("depth") : "buffer " + std::to_string(bit);
        }
    return text;
}

// The quotes tell an object that is called none from an empty name.
std::string objectText(const std::string &name) {
    return name.empty() ? "none" : "\"" + name + "\"";
}

} // namespace

std::string infoHelpFooter() {
    return "The report: the module file and its descriptor (the version of the host's\n"
           "module interface and the machine code the host checks, 0x300 for the\n"
           "host's plug-ins), the number its start-up function answered when the tool\n"
           "started it as the host does, its servers, and the settings of a new filter\n"
           "instance as its saveInstance writes them.";
}

std::string describeModule(const ModuleChoice &choice) {
    std::ostringstream out;
    // Stands outside the try, so an error thrown while loading leaves unchanged. Being declared
    // first, it also outlives the host and the instance that use the module.
    const LoadedModule loaded(choice);
    const harness::ModuleFile &module = loaded.file();
    try {
        const ModuleHeader &header = module.header();
        out << "Module file: " << module.path() << "\n"
            << "  a plug-in module: descriptor version " << header.versionWord << ", machine "
            << hexText(header.machineWord) << "; its start-up answered " << loaded.startupAnswer()
            << "\n"
            << "  (the host loads a module only with descriptor version " << MODULE_VERSION_WORD
            << " and machine code " << hexText(MODULE_MACHINE_WORD)
            << ";\n   the start-up answer is the number the module's start-up function\n"
            << "   returned when the tool started it, as the host starts every module;\n"
            << "   the tool does not act on it)\n\n";

        out << "Servers (" << module.servers().size() << "):\n";
        int number = 0;
        for (const harness::ServerInfo &server : module.servers())
            out << "  " << ++number << ". " << server.serverClass << " \"" << server.serverName
                << "\"\n     " << whatServerDoes(server.serverClass) << "\n";

        // Declared before host, so it is destroyed after it.
        harness::HostServices services;
        harness::FilterHost host(module, services);
        host.requireHandler();
        out << "\nThe filter handler activated with all seven operations.\n";
        {
            // The enclosing block ends the instance before the host and services go.
            harness::FilterInstance instance = host.createInstance();
            uint32_t buffers = 0;
            {
                // Makes services the current host for this direct call to the handler; the scope
                // ends before the settings are read.
                harness::ScopedCurrentHost current(services);
                buffers = host.handler().neededBuffers(instance.get());
            }
            const harness::FilterSettings settings =
                harness::readInstanceSettings(host, instance.get());
            out << "A new filter instance holds:\n"
                << "  Near focus object:    " << objectText(settings.nearName) << "\n"
                << "  Far focus object:     " << objectText(settings.farName) << "\n"
                << "  Depth of focus area:  " << numberText(settings.focusArea) << "\n"
                << "  Amount of blur:       " << settings.blurAmount << " pixels\n"
                << "  settings version:     " << settings.version << "\n"
                << "  extra buffers read:   " << buffersText(buffers) << "\n";
        }
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }
    return out.str();
}

} // namespace cli
