// Counts a loaded module's own calls to memory allocation functions: while a
// probe lives, the module's import slots for them point at counting stand-ins
// that forward to the real functions.
#ifndef LENSMIST_TESTS_PASS_IMPORT_PROBE_H
#define LENSMIST_TESTS_PASS_IMPORT_PROBE_H

#include "harness/module_file.h"

#include <string>
#include <vector>

namespace pass_tests {

class ImportedAllocationProbe {
public:
    explicit ImportedAllocationProbe(const harness::ModuleFile &module);
    ~ImportedAllocationProbe();
    ImportedAllocationProbe(const ImportedAllocationProbe &) = delete;
    ImportedAllocationProbe &operator=(const ImportedAllocationProbe &) = delete;

    // The allocation functions the module imports, each now counted.
    const std::vector<std::string> &counted() const { return counted_; }
    // Allocation imports the probe has no stand-in for; empty when all are counted.
    const std::vector<std::string> &uncounted() const { return uncounted_; }
    // What went wrong reading the module's imports; empty on success.
    const std::string &failure() const { return failure_; }

    long calls() const;
    void resetCalls();

private:
    struct Slot {
        void **address;
        void *original;
    };
    void patch(void **address, const char *name);

    std::vector<Slot> slots_;
    std::vector<std::string> counted_;
    std::vector<std::string> uncounted_;
    std::string failure_;
};

// True for the names of functions that hand out memory.
bool isAllocationFunction(const std::string &name);

} // namespace pass_tests

#endif
