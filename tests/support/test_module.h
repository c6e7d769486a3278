// The module under test, loaded once per test program as the host loads it.
#ifndef LENSMIST_TESTS_SUPPORT_TEST_MODULE_H
#define LENSMIST_TESTS_SUPPORT_TEST_MODULE_H

#include "harness/filter_host.h"
#include "harness/host_services.h"
#include "harness/module_file.h"

#include <memory>
#include <string>

namespace testing_support {

const harness::ModuleFile &moduleUnderTest();

// Path of a file in the folder of the test programs (the module, the fakes).
std::string besideTests(const std::string &fileName);

// ".p" for the Windows module files, ".so" elsewhere.
inline std::string moduleSuffix() {
#if defined(_WIN32)
    return ".p";
#else
    return ".so";
#endif
}

// Unloads a private module copy, then removes its file (Windows keeps a loaded
// file in use).
struct FreshCopyRemover {
    std::string path;
    void operator()(harness::ModuleFile *module) const;
};
using FreshModuleCopy = std::unique_ptr<harness::ModuleFile, FreshCopyRemover>;

// A private copy of the module file, loaded afresh: its module-wide state is
// that of a library just loaded.
FreshModuleCopy loadFreshModuleCopy();

// A host with its default services and an activated handler.
struct HostFixture {
    harness::HostServices services;
    harness::FilterHost host{moduleUnderTest(), services};
    HostFixture() { host.requireHandler(); }
};

} // namespace testing_support

#endif
