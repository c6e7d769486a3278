/*
 * Decides from a function's name alone whether it hands out memory. The probe constructors pass it
 * the names of the module's imports and patch the slots of those it accepts; a name it rejects is
 * reported neither as counted nor as uncounted. It keeps no state besides a constant table.
 */
#include "import_probe.h"

namespace pass_tests {

bool isAllocationFunction(const std::string &name) {
    // Names of several platforms share one table, since a name the module does not import simply
    // never matches. On Windows a name added here also needs a pool in poolOf, or the probe lists
    // it as uncounted.
    static const char *const names[] = {"malloc",
                                        "calloc",
                                        "realloc",
                                        "reallocarray",
                                        "aligned_alloc",
                                        "posix_memalign",
                                        "memalign",
                                        "valloc",
                                        "pvalloc",
                                        "strdup",
                                        "strndup",
                                        "mmap",
                                        "mmap64",
                                        "mremap",
                                        "sbrk",
                                        "brk",
                                        "_aligned_malloc",
                                        "_aligned_realloc",
                                        "_aligned_offset_malloc",
                                        "_strdup",
                                        "_wcsdup",
                                        "_expand",
                                        "_recalloc",
                                        "GlobalAlloc",
                                        "GlobalReAlloc",
                                        "LocalAlloc",
                                        "LocalReAlloc",
                                        "HeapAlloc",
                                        "HeapReAlloc",
                                        "HeapCreate",
                                        "VirtualAlloc",
                                        "VirtualAllocEx",
                                        "CoTaskMemAlloc",
                                        "SysAllocString"};
    // Whole names are compared, so "calloc" matches but "free" or a longer name that starts with
    // "calloc" does not.
    for (const char *known : names)
        if (name == known)
            return true;
    // operator new and new[], every overload.
    return name.rfind("_Znw", 0) == 0 || name.rfind("_Zna", 0) == 0;
}

} // namespace pass_tests
