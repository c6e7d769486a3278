/*
 * Provides the memory blocks and text routines with mmap and plain loops. A block's handle and its
 * address are the same pointer, and the lock, unlock and free calls step back from it to a header
 * in front of the payload. They therefore accept only a pointer that globalAlloc returned, not one
 * into the middle of a block. The text routines keep no state.
 */
#include "platform.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace platform {

// A fixed block is an anonymous mapping of its own; its address is its handle.
// The mapping starts with a header that records its length.
namespace {

struct BlockHeader {
    size_t mappedBytes;
    size_t locks;
    // The alignment puts the payload at a multiple of 16 from the page-aligned start of the
    // mapping, so callers get 16-byte aligned memory.
    alignas(16) unsigned char payload[1];
};

constexpr size_t payloadOffset = offsetof(BlockHeader, payload);

BlockHeader *headerOf(const void *address) {
    return reinterpret_cast<BlockHeader *>(reinterpret_cast<uintptr_t>(address) - payloadOffset);
}

} // namespace

BlockHandle globalAlloc(unsigned flags, size_t bytes) {
    // The second test keeps the sum below from wrapping round to a small mapping. A request for 0
    // bytes still succeeds, as the header alone needs a mapping.
    if (flags != GMEM_FIXED_BLOCK || bytes > SIZE_MAX - payloadOffset)
        return nullptr;
    const size_t mapped = payloadOffset + bytes;
    void *mapping =
        mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    auto *header = static_cast<BlockHeader *>(mapping);
    // globalFree needs this length, since munmap has to be told how much to unmap.
    header->mappedBytes = mapped;
    header->locks = 0;
    return header->payload;
}

void *globalLock(BlockHandle block) {
    if (block == nullptr)
        return nullptr;
    // The count affects only what globalUnlock returns; the block never moves, and globalFree does
    // not look at it.
    ++headerOf(block)->locks;
    return block;
}

BlockHandle globalHandle(const void *address) {
    return const_cast<void *>(address);
}

bool globalUnlock(BlockHandle block) {
    if (block == nullptr)
        return false;
    BlockHeader *header = headerOf(block);
    if (header->locks > 0)
        --header->locks;
    // True while locks remain: after two locks the first unlock gives true and the second false.
    return header->locks > 0;
}

BlockHandle globalFree(BlockHandle block) {
    if (block == nullptr)
        return nullptr;
    BlockHeader *header = headerOf(block);
    return munmap(header, header->mappedBytes) == 0 ? nullptr : block;
}

char *copyBounded(char *destination, const char *source, int count) {
    if (count <= 0)
        return destination;
    int copied = 0;
    // One byte is held back for the zero: with count 4, "Camera" becomes "Cam".
    while (copied < count - 1 && source[copied] != '\0') {
        destination[copied] = source[copied];
        ++copied;
    }
    destination[copied] = '\0';
    return destination;
}

int textLength(const char *text) {
    return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}

namespace {

// Windows-1252 letter case: ASCII, the Latin-1 letters and the few extra
// letters of 0x80..0x9F.
unsigned char foldCase(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + ('a' - 'A'));
    // 0xD7 is the multiplication sign, not a letter; adding 0x20 would make it equal to the
    // division sign 0xF7.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<unsigned char>(c + 0x20);
    switch (c) {
    case 0x8A:
        return 0x9A; // S caron
    case 0x8C:
        return 0x9C; // OE
    case 0x8E:
        return 0x9E; // Z caron
    case 0x9F:
        return 0xFF; // Y diaeresis
    default:
        return c;
    }
}

} // namespace

int compareNoCase(const char *first, const char *second) {
    // Read as unsigned, so that letters from 0x80 up sort after ASCII and not as negative values.
    const auto *a = reinterpret_cast<const unsigned char *>(first);
    const auto *b = reinterpret_cast<const unsigned char *>(second);
    for (;; ++a, ++b) {
        const unsigned char x = foldCase(*a);
        const unsigned char y = foldCase(*b);
        if (x != y)
            return x < y ? -1 : 1;
        // Reached only when both texts end together; if one is shorter, its zero byte already
        // differed above, so "ab" comes before "abc".
        if (x == 0)
            return 0;
    }
}

} // namespace platform
