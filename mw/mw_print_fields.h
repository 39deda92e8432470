// Access to the fields of the print-mask blocks. The shell changes masks, sizes and names while
// every thread reads them to decide on and format its lines, so each field is read and written
// whole as a relaxed atomic; a block's name is written before the block is marked used (release)
// and read after it is seen used (acquire).
#pragma once

#include <stdint.h>

#include "mw_print.h"

template <typename T>
inline T mw_field_load(const T& field) {
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}

template <typename T>
inline void mw_field_store(T& field, T value) {
    __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}

inline void mw_field_set_bits(int32_t& field, int32_t bits) {
    __atomic_fetch_or(&field, bits, __ATOMIC_RELAXED);
}

inline void mw_field_clear_bits(int32_t& field, int32_t bits) {
    __atomic_fetch_and(&field, ~bits, __ATOMIC_RELAXED);
}

inline bool mw_blk_used(const MwPrintMaskBlk& b) {
    return __atomic_load_n(&b._used, __ATOMIC_ACQUIRE) != 0;
}

inline void mw_blk_mark_used(MwPrintMaskBlk& b) {
    __atomic_store_n(&b._used, static_cast<uint8_t>(1), __ATOMIC_RELEASE);
}

// A 4-character name (3 characters and a NUL) written or read one character at a time; a read
// stops at the NUL, so a shorter text (a literal) may be read the same way.
inline void mw_name_store(char* dst, const char* src) {
    for (int i = 0; i < 4; i++)
        __atomic_store_n(&dst[i], src[i], __ATOMIC_RELAXED);
}

inline const char* mw_name_load(char* dst, const char* src) {
    int i = 0;
    for (; i < 3; i++) {
        dst[i] = __atomic_load_n(&src[i], __ATOMIC_RELAXED);
        if (!dst[i])
            break;
    }
    dst[i < 3 ? i : 3] = '\0';
    return dst;
}
