// Window tests on wrapping unsigned sequence numbers: i1 is the window's lower edge, i3 its upper
// edge and i2 the value tested. A window whose lower edge lies above its upper edge wraps through
// the top of the number range; a window whose edges are equal is empty.
#pragma once

#include <stdint.h>

// i2 in (i1, i3).
inline bool is_i1_big__i2__small_i3(uint32_t i1, uint32_t i2, uint32_t i3) {
    if (i1 < i3)
        return i1 < i2 && i2 < i3;
    if (i1 == i3)
        return false;
    return i2 > i1 || i2 < i3;
}

// i2 in (i1, i3]; i2 equal to i3 is always inside.
inline bool is_i1_big__i2__smallequal_i3(uint32_t i1, uint32_t i2, uint32_t i3) {
    return i2 == i3 || is_i1_big__i2__small_i3(i1, i2, i3);
}

// i2 in [i1, i3).
inline bool is_i1_bigequal__i2__small_i3(uint32_t i1, uint32_t i2, uint32_t i3) {
    if (i1 < i3)
        return i1 <= i2 && i2 < i3;
    if (i1 == i3)
        return false;
    return i2 >= i1 || i2 < i3;
}
