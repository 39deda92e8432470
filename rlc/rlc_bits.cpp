/*
 * Moves bit fields between byte strings at any alignment, maps a buffer size to its short-BSR
 * index and dumps bytes with an indent. The helpers keep no state of their own, so they can be
 * called in any order.
 */
#include "rlc_bits.h"

#include "mw_print.h"
#include "rlc_print.h"

void bitcpy(uint8_t* dest, uint16_t destIndex, const uint8_t* src, uint16_t srcIndex,
            uint16_t width) {
    uint32_t d = destIndex;
    uint32_t s = srcIndex;
    uint32_t left = width;
    while (left > 0) {
        // Copy the largest run that stays inside one byte of both strings.
        const uint32_t s_room = 8 - (s & 7);
        const uint32_t d_room = 8 - (d & 7);
        uint32_t n = s_room < d_room ? s_room : d_room;
        if (n > left)
            n = left;
        // A 7-bit field going from bit 5 to bit 2 is copied in runs of 3, 3 and 1 bits. In the
        // first run s_room is 3 and d_room is 6, so the source byte is shifted right by 0 and the
        // run lands 3 bits up in the destination byte.
        const uint8_t bits = static_cast<uint8_t>((src[s >> 3] >> (s_room - n)) & ((1u << n) - 1));
        const uint8_t mask = static_cast<uint8_t>(((1u << n) - 1) << (d_room - n));
        uint8_t& out = dest[d >> 3];
        out = static_cast<uint8_t>((out & ~mask) | ((bits << (d_room - n)) & mask));
        d += n;
        s += n;
        left -= n;
    }
}

const uint32_t kRlcBsrLevel[64] = {
    0,     10,    12,    14,    17,    19,    22,    26,    31,     36,     42,     49,    57,
    67,    78,    91,    107,   125,   146,   171,   200,   234,    274,    321,    376,   440,
    515,   603,   706,   826,   967,   1132,  1326,  1552,  1817,   2127,   2490,   2915,  3413,
    3995,  4677,  5476,  6411,  7505,  8787,  10287, 12043, 14099,  16507,  19325,  22624, 26487,
    31009, 36304, 42502, 49759, 58255, 68201, 79846, 93479, 109439, 128125, 150000, 999999};

uint8_t get_bsr_val(int32_t bs) {
    uint8_t index = 0;
    if (bs <= 0) {
        index = 0;
    } else if (bs > 150000) {
        index = 63;
    } else {
        index = 1;
        // Level 62 is 150000 and larger sizes were handled above, so the search ends on a level
        // that holds bs: 11 passes 10 and stops at 12, index 2.
        while (index < 62 && kRlcBsrLevel[index] < static_cast<uint32_t>(bs))
            index++;
    }
    mw_print(MW_BLK_RLC, RLC_MASK_TBS, "%s] sdu_size[%d], bsr_index[%d]\n", __func__, bs, index);
    return index;
}

void hex_print_indent(const uint8_t* data_p, int len, int) {
    hex_dump("        ", data_p, len);
}
