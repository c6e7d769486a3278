// What the module needs of the operating system: fixed global memory blocks and
// a few 8-bit text routines. Win32 on Windows, portable code elsewhere.
#ifndef LENSMIST_PLATFORM_PLATFORM_H
#define LENSMIST_PLATFORM_PLATFORM_H

#include <stddef.h>

namespace platform {

using BlockHandle = void *;

constexpr unsigned GMEM_FIXED_BLOCK = 0;

// GlobalAlloc, GlobalLock, GlobalHandle, GlobalUnlock, GlobalFree.
BlockHandle globalAlloc(unsigned flags, size_t bytes);
void *globalLock(BlockHandle block);
BlockHandle globalHandle(const void *address);
bool globalUnlock(BlockHandle block);
BlockHandle globalFree(BlockHandle block); // null on success

// lstrcpynA: copies at most count - 1 characters and always ends with a zero
// byte (for count > 0).
char *copyBounded(char *destination, const char *source, int count);

// lstrlenA.
int textLength(const char *text);

// lstrcmpiA: case-insensitive comparison of 8-bit text; 0 means equal.
int compareNoCase(const char *first, const char *second);

} // namespace platform

#endif
