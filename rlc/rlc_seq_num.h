// Circular sequence-number comparisons on which the AM and UM windows are built, also used by
// PDCP, RRC and DDC.
//
// bits_num k means a circular space of 2^(k+1) numbers with a half window of 2^k; a distance of
// exactly 2^k is neither less nor greater. The between tests need no modulus: they work on any
// circular values below the space size.
#pragma once

#include <stdint.h>

#include "rlc_seq_between.h"

bool is_i1_less_than_i2(uint32_t i1, uint32_t i2, uint32_t bits_num);
bool is_i1_less_or_equal_than_i2(uint32_t i1, uint32_t i2, uint32_t bits_num);
bool is_i1_greater_than_i2(uint32_t i1, uint32_t i2, uint32_t bits_num);
bool is_i1_greater_or_equal_than_i2(uint32_t i1, uint32_t i2, uint32_t bits_num);

// i1 <= i2 < i3 on the circle.
bool is_i1_big_equal_i2_little_i3(uint32_t i1, uint32_t i2, uint32_t i3);
// i1 < i2 <= i3 on the circle.
bool is_i1_big_i2_little_equal_i3(uint32_t i1, uint32_t i2, uint32_t i3);

// i2 is at most window_size - 1 ahead of i1 (or equal), with wrap as in the less-than test.
bool is_sn_within_tx_window(uint8_t lc_id, uint32_t i1, uint32_t i2, uint32_t window_size,
                            const char* func, int line);
// The AM transmit window of 32 (asked with VT(A), VT(S)).
bool is_sn_within_am_tx_window_fl(uint8_t lc_id, uint32_t i1, uint32_t i2, const char* func,
                                  int line);
