// The few runtime routines that the compiler calls in the freestanding Windows
// module, which links no C runtime and no compiler support library: the
// memory routines and 64-bit unsigned division. Built with
// -fno-tree-loop-distribute-patterns, so that these loops are not turned back
// into calls of themselves.
#include "long_division.h"

#include <stddef.h>
#include <stdint.h>

extern "C" {

void *memset(void *destination, int value, size_t count) {
    auto *bytes = static_cast<unsigned char *>(destination);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(value);
    return destination;
}

void *memcpy(void *destination, const void *source, size_t count) {
    auto *to = static_cast<unsigned char *>(destination);
    const auto *from = static_cast<const unsigned char *>(source);
    for (size_t i = 0; i < count; ++i)
        to[i] = from[i];
    return destination;
}

void *memmove(void *destination, const void *source, size_t count) {
    auto *to = static_cast<unsigned char *>(destination);
    const auto *from = static_cast<const unsigned char *>(source);
    if (to < from) {
        for (size_t i = 0; i < count; ++i)
            to[i] = from[i];
    } else {
        for (size_t i = count; i > 0; --i)
            to[i - 1] = from[i - 1];
    }
    return destination;
}

int memcmp(const void *first, const void *second, size_t count) {
    const auto *a = static_cast<const unsigned char *>(first);
    const auto *b = static_cast<const unsigned char *>(second);
    for (size_t i = 0; i < count; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

void *memchr(const void *bytes, int value, size_t count) {
    const auto *p = static_cast<const unsigned char *>(bytes);
    const auto wanted = static_cast<unsigned char>(value);
    for (size_t i = 0; i < count; ++i)
        if (p[i] == wanted)
            return const_cast<unsigned char *>(p + i);
    return nullptr;
}

// The compiler's names for 64-bit unsigned '/' and '%' on a 32-bit target,
// and for both at once.
uint64_t __udivdi3(uint64_t dividend, uint64_t divisor) {
    uint64_t remainder;
    return platform::divideUnsigned64(dividend, divisor, remainder);
}

uint64_t __umoddi3(uint64_t dividend, uint64_t divisor) {
    uint64_t remainder;
    platform::divideUnsigned64(dividend, divisor, remainder);
    return remainder;
}

uint64_t __udivmoddi4(uint64_t dividend, uint64_t divisor, uint64_t *remainder) {
    uint64_t rest;
    const uint64_t quotient = platform::divideUnsigned64(dividend, divisor, rest);
    if (remainder != nullptr)
        *remainder = rest;
    return quotient;
}

} // extern "C"
