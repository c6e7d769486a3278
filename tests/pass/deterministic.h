// A seeded random source and a byte digest that give the same values on every
// platform and standard library.
#ifndef LENSMIST_TESTS_PASS_DETERMINISTIC_H
#define LENSMIST_TESTS_PASS_DETERMINISTIC_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pass_tests {

// SplitMix64.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, bound), bound > 0.
    uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }
    // Uniform in [low, high], exactly representable steps of 1/1024.
    double between(double low, double high) {
        const double unit = static_cast<double>(next() >> 54) / 1024.0; // [0, 1)
        return low + (high - low) * unit;
    }
    template <typename T, size_t N> const T &pick(const T (&choices)[N]) {
        return choices[below(static_cast<uint32_t>(N))];
    }

private:
    uint64_t state_;
};

// FNV-1a, 64 bits.
class Digest {
public:
    void add(const uint8_t *bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            value_ ^= bytes[i];
            value_ *= 0x100000001B3ull;
        }
    }
    void add(const std::vector<uint8_t> &bytes) { add(bytes.data(), bytes.size()); }
    void add(uint64_t number) {
        for (int i = 0; i < 8; ++i) {
            const uint8_t byte = static_cast<uint8_t>(number >> (8 * i));
            add(&byte, 1);
        }
    }
    uint64_t value() const { return value_; }

private:
    uint64_t value_ = 0xCBF29CE484222325ull;
};

} // namespace pass_tests

#endif
