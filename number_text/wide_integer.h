// A fixed-width unsigned integer for exact conversions between binary and
// decimal numbers. Operations that would overflow its width wrap silently:
// callers bound their values first.
#ifndef LENSMIST_NUMBER_TEXT_WIDE_INTEGER_H
#define LENSMIST_NUMBER_TEXT_WIDE_INTEGER_H

#include <cstdint>

class WideInteger {
public:
    static constexpr int LIMBS = 10; // 320 bits
    static constexpr int BITS = LIMBS * 32;

    WideInteger() = default;
    explicit WideInteger(uint32_t value) { limbs_[0] = value; }

    bool isZero() const;
    int bitLength() const;

    // this = this * factor + addend
    void multiplyAdd(uint32_t factor, uint32_t addend);
    void shiftLeft(int bits);
    // Divides by `divisor` (nonzero) and returns the remainder.
    uint32_t divideWithRemainder(uint32_t divisor);
    // this -= other; requires other <= this.
    void subtract(const WideInteger &other);

    friend int compare(const WideInteger &a, const WideInteger &b);

private:
    uint32_t limbs_[LIMBS] = {};
};

int compare(const WideInteger &a, const WideInteger &b);

#endif
