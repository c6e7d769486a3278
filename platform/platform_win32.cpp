/*
 * Forwards each call to its Win32 counterpart, so null handling, truncation and letter case follow
 * the system's rules.
 */
#include "platform.h"

#include <windows.h>

namespace platform {

BlockHandle globalAlloc(unsigned flags, size_t bytes) {
    return GlobalAlloc(flags, bytes);
}

void *globalLock(BlockHandle block) {
    return GlobalLock(static_cast<HGLOBAL>(block));
}

BlockHandle globalHandle(const void *address) {
    return GlobalHandle(address);
}

bool globalUnlock(BlockHandle block) {
    // Nonzero means the block is still locked; zero covers both the last unlock and a failure.
    return GlobalUnlock(static_cast<HGLOBAL>(block)) != 0;
}

BlockHandle globalFree(BlockHandle block) {
    return GlobalFree(static_cast<HGLOBAL>(block));
}

char *copyBounded(char *destination, const char *source, int count) {
    return lstrcpynA(destination, source, count);
}

int textLength(const char *text) {
    return lstrlenA(text);
}

int compareNoCase(const char *first, const char *second) {
    // Compares by the user's locale, not by byte value.
    return lstrcmpiA(first, second);
}

} // namespace platform
