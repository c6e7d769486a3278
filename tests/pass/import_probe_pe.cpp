// The probe on Windows: the module's import address table entries, found
// through its import descriptors, are pointed at stand-ins.
#if defined(_WIN32)

#include "import_probe.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace pass_tests {

namespace {

long allocationCalls = 0;

// A pool of stand-ins per calling convention. The C runtime's functions are
// cdecl: the caller cleans the stack, so one shape with enough arguments
// forwards any of them. The system's are stdcall and need their exact arity.
constexpr size_t POOL = 8;
// The numbers are used as positions: pool p owns the entries from p * POOL on in originals and
// standIns. The order must therefore match the expansion in makeStandIns.
enum Pool {
    POOL_CDECL,
    POOL_STDCALL_1,
    POOL_STDCALL_2,
    POOL_STDCALL_3,
    POOL_STDCALL_4,
    POOL_STDCALL_5,
    POOLS
};
void *originals[POOLS * POOL];
size_t used[POOLS];

using U = uintptr_t;

template <size_t I> U __cdecl cdeclStandIn(U a, U b, U c, U d) {
    ++allocationCalls;
    return reinterpret_cast<U(__cdecl *)(U, U, U, U)>(originals[I])(a, b, c, d);
}
// The arity is exact because on 32-bit x86 a stdcall function pops its own arguments; one argument
// too many or too few would leave the caller's stack pointer wrong.
template <size_t I> U WINAPI stdcall1(U a) {
    ++allocationCalls;
    return reinterpret_cast<U(WINAPI *)(U)>(originals[POOL_STDCALL_1 * POOL + I])(a);
}
template <size_t I> U WINAPI stdcall2(U a, U b) {
    ++allocationCalls;
    return reinterpret_cast<U(WINAPI *)(U, U)>(originals[POOL_STDCALL_2 * POOL + I])(a, b);
}
template <size_t I> U WINAPI stdcall3(U a, U b, U c) {
    ++allocationCalls;
    return reinterpret_cast<U(WINAPI *)(U, U, U)>(originals[POOL_STDCALL_3 * POOL + I])(a, b, c);
}
template <size_t I> U WINAPI stdcall4(U a, U b, U c, U d) {
    ++allocationCalls;
    return reinterpret_cast<U(WINAPI *)(U, U, U, U)>(originals[POOL_STDCALL_4 * POOL + I])(a, b, c,
                                                                                           d);
}
template <size_t I> U WINAPI stdcall5(U a, U b, U c, U d, U e) {
    ++allocationCalls;
    return reinterpret_cast<U(WINAPI *)(U, U, U, U, U)>(originals[POOL_STDCALL_5 * POOL + I])(
        a, b, c, d, e);
}

// Expands to eight functions per pool, pool after pool, so entry 3 * 8 + 2 = 26 is stdcall3<2>,
// which reads originals[26].
template <size_t... I> std::array<void *, POOLS * POOL> makeStandIns(std::index_sequence<I...>) {
    return {{reinterpret_cast<void *>(cdeclStandIn<I>)..., reinterpret_cast<void *>(stdcall1<I>)...,
             reinterpret_cast<void *>(stdcall2<I>)..., reinterpret_cast<void *>(stdcall3<I>)...,
             reinterpret_cast<void *>(stdcall4<I>)..., reinterpret_cast<void *>(stdcall5<I>)...}};
}
const std::array<void *, POOLS *POOL> standIns = makeStandIns(std::make_index_sequence<POOL>{});

// The pool of each allocation function's stand-in; POOLS when unknown.
int poolOf(const char *name) {
    // The pool follows from the calling convention and the number of parameters. HeapAlloc takes
    // three, so it belongs to POOL_STDCALL_3.
    static const struct {
        const char *name;
        int pool;
    } known[] = {
        {"malloc", POOL_CDECL},
        {"calloc", POOL_CDECL},
        {"realloc", POOL_CDECL},
        {"_aligned_malloc", POOL_CDECL},
        {"_aligned_realloc", POOL_CDECL},
        {"_aligned_offset_malloc", POOL_CDECL},
        {"_strdup", POOL_CDECL},
        {"strdup", POOL_CDECL},
        {"_wcsdup", POOL_CDECL},
        {"_expand", POOL_CDECL},
        {"_recalloc", POOL_CDECL},
        {"CoTaskMemAlloc", POOL_STDCALL_1},
        {"SysAllocString", POOL_STDCALL_1},
        {"GlobalAlloc", POOL_STDCALL_2},
        {"LocalAlloc", POOL_STDCALL_2},
        {"GlobalReAlloc", POOL_STDCALL_3},
        {"LocalReAlloc", POOL_STDCALL_3},
        {"HeapAlloc", POOL_STDCALL_3},
        {"HeapCreate", POOL_STDCALL_3},
        {"HeapReAlloc", POOL_STDCALL_4},
        {"VirtualAlloc", POOL_STDCALL_4},
        {"VirtualAllocEx", POOL_STDCALL_5},
    };
    for (const auto &entry : known)
        if (std::strcmp(entry.name, name) == 0)
            return entry.pool;
    return POOLS;
}

void writeSlot(void **slot, void *value) {
    DWORD previous = 0;
    // The import table may be read-only after loading. The protection found here is put back
    // afterwards, and the second call reuses the variable because the old protection must be
    // stored somewhere.
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, previous, &previous);
}

} // namespace

void ImportedAllocationProbe::patch(void **address, const char *name) {
    const int pool = poolOf(name);
    // The unknown case is tested first, since used has no entry for POOLS. Either way the slot
    // stays as it was and the name is reported.
    if (pool == POOLS || used[pool] == POOL) {
        uncounted_.push_back(name);
        return;
    }
    const size_t index = pool * POOL + used[pool]++;
    originals[index] = *address;
    slots_.push_back({address, *address});
    writeSlot(address, standIns[index]);
    counted_.push_back(name);
}

ImportedAllocationProbe::ImportedAllocationProbe(const harness::ModuleFile &module) {
    allocationCalls = 0;
    for (size_t &count : used)
        count = 0;
    HMODULE handle = nullptr;
    // Finds the module from an address inside it. The reference count stays unchanged, so there is
    // no handle to release, but the probe does not keep the module loaded either.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&module.header()), &handle)) {
        failure_ = "the module's image was not found";
        return;
    }
    // The module handle is the address of the image, and the offsets in its headers are relative
    // to it.
    auto *bytes = reinterpret_cast<BYTE *>(handle);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(bytes);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(bytes + dos->e_lfanew);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || nt->Signature != IMAGE_NT_SIGNATURE) {
        failure_ = "the module's image has no PE headers";
        return;
    }
    const IMAGE_DATA_DIRECTORY &imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A module without imports is not a failure: both lists and the failure text stay empty.
    if (imports.VirtualAddress == 0)
        return;
    for (const auto *library =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(bytes + imports.VirtualAddress);
         library->Name != 0; ++library) {
        // Once loaded, the address table holds function addresses, so the names can only come from
        // this separate table. Slots patched for earlier libraries stay patched until the
        // destructor restores them.
        if (library->OriginalFirstThunk == 0) {
            failure_ = "an import descriptor has no name table";
            return;
        }
        const auto *names =
            reinterpret_cast<const IMAGE_THUNK_DATA *>(bytes + library->OriginalFirstThunk);
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(bytes + library->FirstThunk);
        // The name table and the address table run in parallel: entry n of one names the function
        // in entry n of the other, so both pointers advance together, also past skipped entries.
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto *byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(bytes + names->u1.AddressOfData);
            const char *name = reinterpret_cast<const char *>(byName->Name);
            if (isAllocationFunction(name))
                patch(reinterpret_cast<void **>(&slots->u1.Function), name);
        }
    }
}

ImportedAllocationProbe::~ImportedAllocationProbe() {
    // Writes into the module's image, which must still be loaded at this point.
    for (const Slot &slot : slots_)
        writeSlot(slot.address, slot.original);
}

long ImportedAllocationProbe::calls() const {
    return allocationCalls;
}

void ImportedAllocationProbe::resetCalls() {
    allocationCalls = 0;
}

} // namespace pass_tests

#endif
