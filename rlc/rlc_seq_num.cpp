/*
 * Orders circular sequence numbers with plain unsigned arithmetic: the less and greater tests read
 * a distance beyond half the space as a wrap, and the remaining tests build on them or on the
 * header's between tests.
 */
#include "rlc_seq_num.h"

bool is_i1_less_than_i2(uint32_t i1, uint32_t i2, uint32_t bits_num) {
    const uint32_t half = 1u << bits_num;
    // With bits_num 5 half is 32: 62 is less than 1, since 62 - 1 = 61 exceeds 32.
    return (i1 < i2 && i2 - i1 < half) || (i1 > i2 && i1 - i2 > half);
}

bool is_i1_greater_than_i2(uint32_t i1, uint32_t i2, uint32_t bits_num) {
    const uint32_t half = 1u << bits_num;
    return (i1 > i2 && i1 - i2 < half) || (i1 < i2 && i2 - i1 > half);
}

bool is_i1_less_or_equal_than_i2(uint32_t i1, uint32_t i2, uint32_t bits_num) {
    return i1 == i2 || is_i1_less_than_i2(i1, i2, bits_num);
}

bool is_i1_greater_or_equal_than_i2(uint32_t i1, uint32_t i2, uint32_t bits_num) {
    return i1 == i2 || is_i1_greater_than_i2(i1, i2, bits_num);
}

bool is_i1_big_equal_i2_little_i3(uint32_t i1, uint32_t i2, uint32_t i3) {
    return is_i2_between_or_equal_i1_and_i3(i1, i2, i3) && i2 != i3;
}

bool is_i1_big_i2_little_equal_i3(uint32_t i1, uint32_t i2, uint32_t i3) {
    return is_i2_between_or_equal_i1_and_i3(i1, i2, i3) && i1 != i2;
}

bool is_sn_within_tx_window(uint8_t, uint32_t i1, uint32_t i2, uint32_t window_size, const char*,
                            int) {
    // The wrapped case is right only when the number space is twice window_size. With 32 of 64, i1
    // = 60 and i2 = 3 differ by 57, so i2 is inside, 7 ahead.
    return i1 == i2 || (i1 < i2 && i2 - i1 < window_size) || (i1 > i2 && i1 - i2 > window_size);
}

bool is_sn_within_am_tx_window_fl(uint8_t lc_id, uint32_t i1, uint32_t i2, const char* func,
                                  int line) {
    return is_sn_within_tx_window(lc_id, i1, i2, 32, func, line);
}
