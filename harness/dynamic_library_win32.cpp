/*
 * Loads a module through the Windows loader and holds its handle until destruction. The
 * constructor turns away missing paths and folders before it tries to load, so each gets its own
 * message, and moduleDescriptor then looks the descriptor up in the loaded image.
 */
#include "dynamic_library.h"

#include "host/module_header.h"
#include "host_error.h"

#include <windows.h>

namespace harness {

DynamicLibrary::DynamicLibrary(const std::string &path) : path_(path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw HostError("module file not found: " + path);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw HostError("module path is not a file: " + path);
    // Keeps Windows from showing error dialogs during the load, which would stall an unattended
    // run until somebody closed them.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // A name without a folder would make Windows search its library path.
    const std::string file = path.find_first_of("\\/:") == std::string::npos ? ".\\" + path : path;
    handle_ = LoadLibraryA(file.c_str());
    SetErrorMode(previous);
    if (handle_ == nullptr)
        throw HostError("cannot load " + path + " as a module: Windows error " +
                        std::to_string(GetLastError()));
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr)
        FreeLibrary(static_cast<HMODULE>(handle_));
}

const void *DynamicLibrary::moduleDescriptor() const {
    auto module = static_cast<HMODULE>(handle_);
    auto byName = reinterpret_cast<const void *>(GetProcAddress(module, MODULE_DESCRIPTOR_SYMBOL));
    if (byName == nullptr)
        return nullptr;
    // The host finds the descriptor by ordinal 1 alone.
    auto byOrdinal = reinterpret_cast<const void *>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
    // A descriptor exported by name but sitting at ordinal 2, or with nothing at ordinal 1, throws
    // here instead of being returned.
    if (byOrdinal != byName)
        throw HostError(path_ + ": " + MODULE_DESCRIPTOR_SYMBOL + " is not exported at ordinal 1");
    return byOrdinal;
}

} // namespace harness
