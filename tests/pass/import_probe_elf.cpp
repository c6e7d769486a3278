// The probe on ELF systems: the module's GOT slots, found through its dynamic
// section, are pointed at stand-ins.
#if !defined(_WIN32)

#include "import_probe.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <utility>

namespace pass_tests {

namespace {

#if defined(__x86_64__)
// Every allocation function takes at most six integer or pointer arguments,
// which the x86-64 calling convention passes in registers; one stand-in shape
// forwards them all unchanged.
using Forward = uintptr_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
constexpr size_t STAND_INS = 24;
Forward originals[STAND_INS];
long allocationCalls = 0;

template <size_t I>
uintptr_t standIn(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f) {
    ++allocationCalls;
    return originals[I](a, b, c, d, e, f);
}

template <size_t... I>
constexpr std::array<Forward, sizeof...(I)> makeStandIns(std::index_sequence<I...>) {
    return {standIn<I>...};
}
constexpr auto standIns = makeStandIns(std::make_index_sequence<STAND_INS>{});
size_t standInsUsed = 0;
#endif

struct LoadedObject {
    const void *inside;
    const dl_phdr_info *found = nullptr;
    // The loader's record is only lent for the duration of the callback, so a copy is kept for use
    // after the iteration.
    dl_phdr_info copy{};
};

// Called by dl_iterate_phdr for each loaded object; a nonzero result ends the iteration at the
// object that holds the address.
int findObject(dl_phdr_info *info, size_t, void *data) {
    auto *object = static_cast<LoadedObject *>(data);
    const auto address = reinterpret_cast<ElfW(Addr)>(object->inside);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        const ElfW(Addr) start = info->dlpi_addr + segment.p_vaddr;
        // The range is half open: a segment at 0x1000 with size 0x200 holds 0x11ff but not 0x1200.
        if (segment.p_type == PT_LOAD && address >= start && address < start + segment.p_memsz) {
            object->copy = *info;
            object->found = &object->copy;
            return 1;
        }
    }
    return 0;
}

uintptr_t pageOf(const void *address) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // The page size is a power of two, so the mask clears the offset: with 4096-byte pages 0x12345
    // becomes 0x12000.
    return reinterpret_cast<uintptr_t>(address) & ~(page - 1);
}

// Writes a slot that may lie in the read-only part after relocation.
void writeSlot(void **slot, void *value, bool readOnlyAfter) {
    // mprotect needs a page-aligned start, so the whole page around the slot changes its
    // protection.
    void *page = reinterpret_cast<void *>(pageOf(slot));
    const auto size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mprotect(page, size, PROT_READ | PROT_WRITE);
    *slot = value;
    // Slots outside the read-only range stay writable, as the loader may still have to write to
    // that page.
    if (readOnlyAfter)
        mprotect(page, size, PROT_READ);
}

// Kept outside the constructor because the destructor needs the range again when it restores the
// slots.
ElfW(Addr) relroStart = 0;
ElfW(Addr) relroEnd = 0;

bool inRelro(const void *slot) {
    const auto address = reinterpret_cast<ElfW(Addr)>(slot);
    return address >= relroStart && address < relroEnd;
}

} // namespace

void ImportedAllocationProbe::patch(void **address, const char *name) {
#if defined(__x86_64__)
    // With the pool used up the slot keeps its real function, and the name is reported so that a
    // test can tell the count is incomplete.
    if (standInsUsed == STAND_INS) {
        uncounted_.push_back(name);
        return;
    }
    const size_t index = standInsUsed++;
    // The original must be stored before the slot changes, because a call through the new slot
    // reads it at once.
    originals[index] = reinterpret_cast<Forward>(*address);
    slots_.push_back({address, *address});
    writeSlot(address, reinterpret_cast<void *>(standIns[index]), inRelro(address));
    counted_.push_back(name);
#else
    (void)address;
    uncounted_.push_back(name);
#endif
}

ImportedAllocationProbe::ImportedAllocationProbe(const harness::ModuleFile &module) {
#if defined(__x86_64__)
    allocationCalls = 0;
    standInsUsed = 0;
#endif
    // The header lies inside the module's image, so its address is enough to pick the module out
    // of all loaded objects.
    LoadedObject object{&module.header()};
    dl_iterate_phdr(findObject, &object);
    if (object.found == nullptr) {
        failure_ = "the module's image was not found";
        return;
    }
    const dl_phdr_info &info = *object.found;
    // The base is the load offset; adding it to an address from the program headers or a
    // relocation gives the place in memory.
    const ElfW(Addr) base = info.dlpi_addr;
    const ElfW(Dyn) *dynamic = nullptr;
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info.dlpi_phdr[i];
        if (segment.p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn) *>(base + segment.p_vaddr);
        if (segment.p_type == PT_GNU_RELRO) {
            relroStart = base + segment.p_vaddr;
            relroEnd = relroStart + segment.p_memsz;
        }
    }
    if (dynamic == nullptr) {
        failure_ = "the module has no dynamic section";
        return;
    }

    // The loader has usually relocated these addresses in place already.
    auto absolute = [base](ElfW(Addr) address) {
        // An address below the base is still an offset and gets the base added; one at or above it
        // is taken as already relocated. With base 0x7f0000000000, 0x3000 becomes 0x7f0000003000.
        return address < base ? address + base : address;
    };
    const ElfW(Sym) *symbols = nullptr;
    const char *strings = nullptr;
    // Entry 0 holds the relocations for procedure calls, entry 1 the remaining ones; sizes uses
    // the same order and counts bytes.
    const ElfW(Rela) * tables[2] = {nullptr, nullptr};
    size_t sizes[2] = {0, 0};
    for (const ElfW(Dyn) *entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
        case DT_SYMTAB:
            symbols = reinterpret_cast<const ElfW(Sym) *>(absolute(entry->d_un.d_ptr));
            break;
        case DT_STRTAB:
            strings = reinterpret_cast<const char *>(absolute(entry->d_un.d_ptr));
            break;
        case DT_JMPREL:
            tables[0] = reinterpret_cast<const ElfW(Rela) *>(absolute(entry->d_un.d_ptr));
            break;
        case DT_PLTRELSZ:
            sizes[0] = entry->d_un.d_val;
            break;
        case DT_RELA:
            tables[1] = reinterpret_cast<const ElfW(Rela) *>(absolute(entry->d_un.d_ptr));
            break;
        case DT_RELASZ:
            sizes[1] = entry->d_un.d_val;
            break;
        default:
            break;
        }
    }
    if (symbols == nullptr || strings == nullptr) {
        failure_ = "the module has no dynamic symbols";
        return;
    }
#if defined(__x86_64__)
    for (int t = 0; t < 2; ++t) {
        if (tables[t] == nullptr)
            continue;
        // A table without a size entry keeps size 0 and is passed over.
        for (size_t i = 0; i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela) &relocation = tables[t][i];
            const auto type = ELF64_R_TYPE(relocation.r_info);
            // These two types fill a slot with a symbol's plain address: one for calls through the
            // linkage table, the other for addresses loaded from the offset table. Other
            // relocations need not hold a function pointer.
            if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT)
                continue;
            const char *name = strings + symbols[ELF64_R_SYM(relocation.r_info)].st_name;
            if (isAllocationFunction(name))
                patch(reinterpret_cast<void **>(base + relocation.r_offset), name);
        }
    }
#else
    failure_ = "counting imports is only built for x86-64";
#endif
}

ImportedAllocationProbe::~ImportedAllocationProbe() {
    // The slots lie in the module's own memory, so the module must still be loaded when the probe
    // is destroyed.
    for (const Slot &slot : slots_)
        writeSlot(slot.address, slot.original, inRelro(slot.address));
}

long ImportedAllocationProbe::calls() const {
#if defined(__x86_64__)
    return allocationCalls;
#else
    return 0;
#endif
}

void ImportedAllocationProbe::resetCalls() {
#if defined(__x86_64__)
    allocationCalls = 0;
#endif
}

} // namespace pass_tests

#endif
