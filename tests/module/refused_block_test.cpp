// When the operating system refuses the instance's memory block, createInstance
// returns null and nothing else happens.
#include "support/test_module.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

namespace {

int refusedCalls = 0;

// Stands in for GlobalAlloc and must keep its exact signature and WINAPI calling convention, since
// the module calls it through its import table. It sets the last error as a real failure would.
HGLOBAL WINAPI refuseGlobalAlloc(UINT, SIZE_T) {
    ++refusedCalls;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// Points the module's import of KERNEL32!GlobalAlloc elsewhere; returns the
// previous target, or null when the import was not found.
void *patchGlobalAllocImport(HMODULE module, void *replacement) {
    auto *base = reinterpret_cast<unsigned char *>(module);
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto *desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress);
         desc->Name != 0; ++desc) {
        // The case of the DLL name in an import table depends on how it was linked, so it is
        // compared without regard to case. The function name below is case-sensitive.
        if (lstrcmpiA(reinterpret_cast<const char *>(base + desc->Name), "KERNEL32.dll") != 0)
            continue;
        // The two tables run in parallel: the first still holds the names, while the loader has
        // overwritten the second with addresses. They must advance together, or the wrong function
        // would be replaced.
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + desc->OriginalFirstThunk);
        auto *targets = reinterpret_cast<IMAGE_THUNK_DATA *>(base + desc->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++targets) {
            // An import by ordinal has no name record, and following its value as an address would
            // read unrelated memory.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto *byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<const char *>(byName->Name), "GlobalAlloc") != 0)
                continue;
            DWORD protection;
            // The address table may lie in a read-only page, so it is made writable for the one
            // store and then given its old protection back.
            VirtualProtect(&targets->u1.Function, sizeof(void *), PAGE_READWRITE, &protection);
            void *previous = reinterpret_cast<void *>(targets->u1.Function);
            targets->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&targets->u1.Function, sizeof(void *), protection, &protection);
            return previous;
        }
    }
    return nullptr;
}

} // namespace

TEST(Instance, RefusedBlockGivesANullInstance) {
    testing_support::HostFixture fixture;
    // GetModuleHandle finds only a module already loaded and adds no reference, so there is
    // nothing to free afterwards.
    HMODULE module = GetModuleHandleA("lensmist.p");
    ASSERT_NE(module, nullptr);
    void *original = patchGlobalAllocImport(module, reinterpret_cast<void *>(refuseGlobalAlloc));
    ASSERT_NE(original, nullptr) << "lensmist.p does not import GlobalAlloc";
    void *instance = fixture.host.handler().createInstance(nullptr);
    // The real function goes back before anything is checked, so later allocations by the module
    // work even when an expectation fails.
    patchGlobalAllocImport(module, original);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(refusedCalls, 1);
    EXPECT_TRUE(fixture.services.log().entries().empty());
}

#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The portable block is a mapping of its own; a child process whose address
// space may not grow sees every block refused.
TEST(Instance, RefusedBlockGivesANullInstance) {
    testing_support::HostFixture fixture;
    // The record is copied before the fork, so the child has only to set its limit and make the
    // call.
    const ImageFilterHandler handler = fixture.host.handler();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Lowering the limit leaves existing mappings in place and makes new ones fail.
        rlimit none{0, 0};
        // Exit code 3 sets a failed setrlimit apart from code 1, a block that was granted.
        if (setrlimit(RLIMIT_AS, &none) != 0)
            _exit(3);
        void *instance = handler.createInstance(nullptr);
        // _exit ends the child at once, without running the parent's exit handlers, flushing its
        // copied buffers or going on with the remaining tests.
        _exit(instance == nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "createInstance returned a block it could not have";
}
#endif
