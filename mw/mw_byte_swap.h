// In-place byte-order reversal.
#pragma once

#include <stdint.h>
#include <string.h>

// Swaps the outer pair and works inwards: 11 22 33 44 becomes 44 33 22 11. With an odd n the
// middle byte stays in place.
inline void mw_swap_bytes(void* p, int n) {
    uint8_t* b = static_cast<uint8_t*>(p);
    for (int i = 0; i < n / 2; i++) {
        uint8_t t = b[i];
        b[i] = b[n - 1 - i];
        b[n - 1 - i] = t;
    }
}
inline void swap16(void* p) {
    mw_swap_bytes(p, 2);
}
inline void swap32(void* p) {
    mw_swap_bytes(p, 4);
}
inline void swap64(void* p) {
    mw_swap_bytes(p, 8);
}
// f with its four bytes reversed.
inline float swapf(float f) {
    float r = f;
    mw_swap_bytes(&r, 4);
    return r;
}
