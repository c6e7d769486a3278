// Counts the calls to the global operator new made in this test program while
// a HeapCounter lives. The program replaces operator new and delete for that.
#ifndef LENSMIST_TESTS_PASS_HEAP_COUNTER_H
#define LENSMIST_TESTS_PASS_HEAP_COUNTER_H

namespace pass_tests {

class HeapCounter {
public:
    HeapCounter();
    ~HeapCounter();
    HeapCounter(const HeapCounter &) = delete;
    HeapCounter &operator=(const HeapCounter &) = delete;

    long allocations() const;
};

} // namespace pass_tests

#endif
