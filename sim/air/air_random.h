// The seeded random draws of the air and its devices: the same draws on every host and word
// size for a seed, and unrelated streams for neighbouring seeds (the seed is mixed first).
#pragma once

#include <stdint.h>

class AirRandom {
public:
    explicit AirRandom(uint32_t seed) {
        // murmur3's finaliser: every bit of the seed reaches every bit of the state.
        seed ^= seed >> 16;
        seed *= 0x85EBCA6Bu;
        seed ^= seed >> 13;
        seed *= 0xC2B2AE35u;
        seed ^= seed >> 16;
        state_ = seed != 0 ? seed : 1;
    }
    // xorshift32.
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // 0 to n - 1 (0 for n 0).
    uint32_t Below(uint32_t n) { return n != 0 ? Next() % n : 0; }
    // true with probability pct / 100; no draw for pct 0 or less.
    bool Percent(int pct) { return pct > 0 && static_cast<int>(Next() % 100) < pct; }

private:
    uint32_t state_;
};
