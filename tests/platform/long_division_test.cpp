// 64-bit unsigned division from 32-bit steps, against the compiler's own.
#include "platform/long_division.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// SplitMix64.
uint64_t nextRandom(uint64_t &state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

::testing::AssertionResult dividesLikeTheCompiler(uint64_t dividend, uint64_t divisor) {
    uint64_t remainder = ~uint64_t{0};
    const uint64_t quotient = platform::divideUnsigned64(dividend, divisor, remainder);
    if (quotient == dividend / divisor && remainder == dividend % divisor)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << std::hex << dividend << " / " << divisor << ": got " << quotient << " rest "
           << remainder << ", expected " << dividend / divisor << " rest " << dividend % divisor;
}

} // namespace

TEST(LongDivision, EdgesOfEachPath) {
    const uint64_t MAX = ~uint64_t{0};
    const struct {
        uint64_t dividend, divisor;
    } cases[] = {
        {0, 1},
        {7, 1},
        {MAX, 1},
        {MAX, MAX},
        {MAX - 1, MAX},
        {0, MAX},
        // both in 32 bits
        {0xFFFFFFFFu, 0xFFFFFFFFu},
        {0xFFFFFFFEu, 0xFFFFFFFFu},
        {1000, 7},
        // a 64-bit dividend, a 32-bit divisor: high part below and above the divisor
        {0x00000001FFFFFFFFull, 0xFFFFFFFFu},
        {0xFFFFFFFF00000000ull, 0xFFFFFFFFu},
        {0xFFFFFFFFFFFFFFFFull, 2},
        {0x8000000000000000ull, 3},
        {0x0000000100000000ull, 0x10000u},
        {0x123456789ABCDEF0ull, 0x80000000u},
        {0x7FFFFFFF80000000ull, 0xFFFF0001u},
        // estimates that need correcting by one in the 16-bit digit steps
        {0x0000800000000000ull, 0x00008001u},
        {0x00007FFF80000000ull, 0x0000FFFFu},
        {0xFFFE000000000000ull, 0xFFFF0000u},
        // divisors of 2^32 and more
        {0x0000000100000000ull, 0x0000000100000000ull},
        {0xFFFFFFFFFFFFFFFFull, 0x0000000100000000ull},
        {0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull},
        {0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull},
        {0xFFFFFFFFFFFFFFFFull, 0x0000000100000001ull},
        {0x8000000000000000ull, 0x00000001FFFFFFFFull},
        {0x123456789ABCDEF0ull, 0x123456789ABCDEF1ull},
        {0x123456789ABCDEF0ull, 0x0000000123456789ull},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(dividesLikeTheCompiler(c.dividend, c.divisor));
}

TEST(LongDivision, RandomOperandsOfEveryWidth) {
    uint64_t state = 0x4C6F6E67ull;
    for (int i = 0; i < 200000; ++i) {
        // Widths from 1 to 64 bits for each operand, so that every path is taken often.
        const int dividendBits = 1 + static_cast<int>(nextRandom(state) % 64);
        const int divisorBits = 1 + static_cast<int>(nextRandom(state) % 64);
        const uint64_t dividend = nextRandom(state) >> (64 - dividendBits);
        uint64_t divisor = nextRandom(state) >> (64 - divisorBits);
        if (divisor == 0)
            divisor = 1;
        ASSERT_TRUE(dividesLikeTheCompiler(dividend, divisor));
    }
}
