/*
 * Does schoolbook arithmetic on an array of 32-bit limbs, the least significant at index 0.
 * Carries and borrows travel upward through the limbs and the division's remainder downward, held
 * in 64-bit variables. The arithmetic methods change the object in place, so repeated division by
 * 10 yields its decimal digits from last to first.
 */
#include "wide_integer.h"

bool WideInteger::isZero() const {
    for (uint32_t limb : limbs_)
        if (limb != 0)
            return false;
    return true;
}

int WideInteger::bitLength() const {
    for (int i = LIMBS - 1; i >= 0; --i) {
        if (limbs_[i] == 0)
            continue;
        int bits = 0;
        for (uint32_t limb = limbs_[i]; limb != 0; limb >>= 1)
            ++bits;
        // 2^32 has limb 1 equal to 1, which gives 32 + 1 = 33.
        return i * 32 + bits;
    }
    return 0;
}

void WideInteger::multiplyAdd(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (uint32_t &limb : limbs_) {
        // The largest sum, (2^32 - 1) * 2^32, still fits in 64 bits.
        const uint64_t product = static_cast<uint64_t>(limb) * factor + carry;
        limb = static_cast<uint32_t>(product);
        carry = product >> 32;
    }
}

void WideInteger::shiftLeft(int bits) {
    if (bits <= 0)
        return;
    const int whole = bits / 32;
    const int part = bits % 32;
    // Runs from the top down because each limb is built from lower ones that must still hold their
    // old values.
    for (int i = LIMBS - 1; i >= 0; --i) {
        const int from = i - whole;
        uint32_t limb = from >= 0 ? limbs_[from] << part : 0;
        // With part 0 the right shift would be by 32, which is undefined for a 32-bit value.
        if (part != 0 && from - 1 >= 0)
            limb |= limbs_[from - 1] >> (32 - part);
        limbs_[i] = limb;
    }
}

uint32_t WideInteger::divideWithRemainder(uint32_t divisor) {
    uint64_t remainder = 0;
    for (int i = LIMBS - 1; i >= 0; --i) {
        const uint64_t current = (remainder << 32) | limbs_[i];
        // The remainder is below the divisor, so this quotient fits in 32 bits.
        limbs_[i] = static_cast<uint32_t>(current / divisor);
        remainder = current % divisor;
    }
    return static_cast<uint32_t>(remainder);
}

void WideInteger::subtract(const WideInteger &other) {
    uint64_t borrow = 0;
    for (int i = 0; i < LIMBS; ++i) {
        const uint64_t difference = static_cast<uint64_t>(limbs_[i]) - other.limbs_[i] - borrow;
        limbs_[i] = static_cast<uint32_t>(difference);
        borrow = (difference >> 32) & 1u;
    }
}

int compare(const WideInteger &a, const WideInteger &b) {
    for (int i = WideInteger::LIMBS - 1; i >= 0; --i)
        if (a.limbs_[i] != b.limbs_[i])
            return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    return 0;
}
