/*
 * Supplies the function table of the formats code from one of two sources. A table registered
 * through useLinkedFormats is looked for on every formatsTable call and wins; otherwise the first
 * call opens the shared library, finds its entry point and checks the table's version and size.
 * The outcome of that load, table or problem text, is kept for the rest of the process, so a
 * failed load is not retried: later calls throw the same reason under their own subject.
 */
#include "cli/image/formats_library.h"

#include <dlfcn.h>

#include <atomic>

#include "cli/base/tool_library.h"
#include "cli/image/image_types.h"

namespace cli::image {
namespace {

std::atomic<const LensmistFormatsTable *> linkedTable{nullptr};

struct Loaded {
    const LensmistFormatsTable *table = nullptr;
    std::string problem; // why there is no table
};

Loaded load() {
    Loaded loaded;
    const std::string path = formatsLibraryPath();
    // RTLD_NOW resolves the library's undefined functions here, so a missing one becomes a load
    // problem instead of ending the process at its first call.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror forgets its message once read, so the pointer is kept rather than asked for
        // twice.
        const char *why = dlerror();
        loaded.problem = "cannot load the formats library " + path + " (" +
                         (why != nullptr ? why : "unknown error") + ")";
        return loaded;
    }
    // Kept loaded for the life of the process.
    const auto entry =
        reinterpret_cast<LensmistFormatsEntry>(dlsym(library, LENSMIST_FORMATS_ENTRY));
    if (entry == nullptr) {
        const char *why = dlerror();
        loaded.problem = "the formats library " + path + " has no entry " + LENSMIST_FORMATS_ENTRY +
                         " (" + (why != nullptr ? why : "") + ")";
        return loaded;
    }
    const LensmistFormatsTable *table = entry();
    // The null test must come first, as the others read through the pointer. The size is a
    // minimum: a longer table of the same version passes.
    if (table == nullptr || table->version != LENSMIST_FORMATS_VERSION ||
        table->size < sizeof(LensmistFormatsTable)) {
        loaded.problem = "the formats library " + path + " is of another version (table " +
                         (table == nullptr ? std::string("none")
                                           : std::to_string(table->version) + ", size " +
                                                 std::to_string(table->size)) +
                         "; this lensmist needs " + std::to_string(LENSMIST_FORMATS_VERSION) +
                         ", size " + std::to_string(sizeof(LensmistFormatsTable)) + ")";
        return loaded;
    }
    loaded.table = table;
    return loaded;
}

} // namespace

std::string formatsLibraryPath() {
    return toolLibraryPath("LENSMIST_FORMATS_LIBRARY", LENSMIST_FORMATS_LIBRARY_NAME);
}

void useLinkedFormats(const LensmistFormatsTable *table) {
    linkedTable.store(table);
}

const LensmistFormatsTable &formatsTable(const std::string &subject) {
    if (const LensmistFormatsTable *linked = linkedTable.load())
        return *linked;
    // Initialized once even when threads race here; the others wait for the load to finish.
    static const Loaded loaded = load();
    if (loaded.table == nullptr)
        throw ImageError(subject + ": " + loaded.problem);
    return *loaded.table;
}

} // namespace cli::image
