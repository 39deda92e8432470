// The downlink allocation patterns and the free-resource mask they are fitted into: a 24-bit
// word per slot, one nibble per carrier (carrier 0 in bits 23..20), RB 0 the high bit of a
// nibble; a set bit is a free RB.
#pragma once

#include <stdint.h>

#include "mac_types.h"

constexpr int MAC_DL_RSC_TABLE_SIZE = 12;  // the last row is empty and ends the table

// The pattern's bits before they are cut to the active carriers.
inline constexpr uint32_t dl_rsc_table[MAC_DL_RSC_TABLE_SIZE] = {
    0xFFFFFF, 0x0FFFFF, 0xCCCCCC, 0x333333, 0x0CCCCC, 0x888888,
    0x444444, 0x222222, 0x111111, 0x088888, 0x044444, 0,
};

struct dl_rsc_rb_pos_t {
    uint8_t start_rb;
    uint8_t size_rb;
    uint8_t start_car;
    uint8_t used;  // 1 in every used row; not read
};

inline constexpr dl_rsc_rb_pos_t dl_rsc_table_rb_pos[MAC_DL_RSC_TABLE_SIZE] = {
    {0, 4, 0, 1}, {0, 4, 1, 1}, {0, 2, 0, 1}, {2, 2, 0, 1}, {0, 2, 1, 1}, {0, 1, 0, 1},
    {1, 1, 0, 1}, {2, 1, 0, 1}, {3, 1, 0, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0},
};

// The nibbles of n active carriers: entry n - 1.
inline constexpr uint32_t car_bit_mask[MAC_MAX_CARRIER] = {
    0xF00000, 0xFF0000, 0xFFF000, 0xFFFF00, 0xFFFFF0, 0xFFFFFF,
};

// Reservations of the downlink data: the broadcast at (0, 0), the random-access response at
// (1, 0), the contention-resolution batches at (2, 0).
constexpr uint32_t MAC_DL_MASK_ALL = 0xFFFFFF;
constexpr uint32_t MAC_DL_MASK_BCH = 0x3FFFFF;
constexpr uint32_t MAC_DL_MASK_M2 = 0x777777;
constexpr uint32_t MAC_DL_MASK_M4 = 0x333333;
