// The between tests of circular sequence numbers and frames, header-only so that the RRC's SPS
// frame spans use them without linking the RLC.
//
// They need no modulus: they work on any circular values below the space size. Signed values
// (a frame of -1 for a span not yet known) convert with their circular order kept.
#pragma once

#include <stdint.h>

// Strictly between i1 and i3 on the circle; the range wraps when i1 > i3; never when i1 == i3.
inline bool is_i2_between_i1_and_i3(uint32_t i1, uint32_t i2, uint32_t i3) {
    if (i1 < i3)
        return i1 < i2 && i2 < i3;
    if (i1 > i3)
        return i2 > i1 || i2 < i3;
    return false;
}

// i1 <= i2 <= i3 on the circle, both ends included.
inline bool is_i2_between_or_equal_i1_and_i3(uint32_t i1, uint32_t i2, uint32_t i3) {
    return i2 == i1 || i2 == i3 || is_i2_between_i1_and_i3(i1, i2, i3);
}
