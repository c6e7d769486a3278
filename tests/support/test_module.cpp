/*
 * Loads the module at the harness's default path once for sharing, or copies its file under a new
 * name so that the loader sees another library with its own globals.
 */
#include "test_module.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace testing_support {

const harness::ModuleFile &moduleUnderTest() {
    static const harness::ModuleFile module(harness::defaultModulePath());
    return module;
}

std::string besideTests(const std::string &fileName) {
    const std::string modulePath = harness::defaultModulePath();
    const size_t slash = modulePath.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "." : modulePath.substr(0, slash);
    return folder + modulePath[slash == std::string::npos ? 0 : slash] + fileName;
}

void FreshCopyRemover::operator()(harness::ModuleFile *module) const {
    delete module;
    std::remove(path.c_str());
}

FreshModuleCopy loadFreshModuleCopy() {
    static std::atomic<int> copies{0};
    const std::string source = harness::defaultModulePath();
    // The process id separates test programs running at once, the counter copies within one: on
    // Linux, process 41's third copy of m.so is m.so.fresh-41-2.so.
    const std::string copy = source + ".fresh-" + std::to_string(getpid()) + "-" +
                             std::to_string(copies++) + moduleSuffix();
    {
        // This block's end closes both streams, flushing the copy before it is loaded.
        std::ifstream in(source, std::ios::binary);
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        if (!in || !out)
            throw std::runtime_error("cannot copy the module to " + copy);
    }
    try {
        return FreshModuleCopy(new harness::ModuleFile(copy), FreshCopyRemover{copy});
    } catch (...) {
        // A failed load leaves no handle whose deleter would remove the file.
        std::remove(copy.c_str());
        throw;
    }
}

} // namespace testing_support
