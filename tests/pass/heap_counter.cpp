/*
 * Routes the program's global operator new through one function, which bumps an atomic counter
 * while a flag is set and then calls malloc. Constructing a HeapCounter zeroes the count and
 * raises the flag; destroying it lowers the flag. Both variables are shared by the whole program,
 * so counters must not overlap: a second one restarts the count, and the first to die stops it.
 */
#include "heap_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocationCount{0};

void *allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed))
        allocationCount.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which operator new would turn into bad_alloc, so an empty request
    // asks for one byte.
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

namespace pass_tests {

HeapCounter::HeapCounter() {
    allocationCount = 0;
    counting = true;
}

HeapCounter::~HeapCounter() {
    counting = false;
}

long HeapCounter::allocations() const {
    return allocationCount.load();
}

} // namespace pass_tests

// The replaceable forms without an alignment argument; nothing here asks for
// over-aligned memory.
void *operator new(std::size_t size) {
    if (void *memory = allocate(size))
        return memory;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) {
    return operator new(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return allocate(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return allocate(size);
}
void operator delete(void *memory) noexcept {
    std::free(memory);
}
void operator delete[](void *memory) noexcept {
    std::free(memory);
}
void operator delete(void *memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void *memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void *memory, const std::nothrow_t &) noexcept {
    std::free(memory);
}
void operator delete[](void *memory, const std::nothrow_t &) noexcept {
    std::free(memory);
}
