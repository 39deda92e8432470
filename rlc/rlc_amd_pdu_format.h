// The AMD PDU and AMD PDU segment format: the fixed header (D/C, RF, P, FI, E and a 10-bit SN),
// the segment part (LSF and a 15-bit SO) and the E/LI part of 12-bit pairs. Pure layout code.
#pragma once

#include <stdint.h>

constexpr uint16_t RLC_AM__SO_END = 0x7FFF;  // a range up to the end of the data field
constexpr uint16_t RLC_AM_MAX_LI = 2047;     // longest element that an LI field can carry
constexpr uint16_t RLC_AM_SN_MOD = 64;
constexpr uint16_t RLC_AM_WINDOW_SIZE = 32;

struct rlc_amd_pdu_hdr_t {
    uint8_t rf;
    uint8_t p;
    uint8_t fi;
    uint8_t e;
    uint16_t sn;
    uint8_t lsf;  // segment part, RF 1 only
    uint16_t so;
};

// Bytes of the fixed header and segment part: 2 for an AMD PDU, 4 for a segment.
inline int rlc_amd_pdu_header_size(uint8_t rf) {
    return rf ? 4 : 2;
}
// Bytes the E/LI part grows by for the count-th LI field (count from 1): 2 for an odd count,
// 1 for an even one (0 for count 0).
inline int rlc_amd_pdu_li_bytes(int count) {
    return count == 0 ? 0 : ((count & 1) ? 2 : 1);
}
// Bytes of an E/LI part of count LI fields, with its 4 padding bits after an odd count.
inline int rlc_amd_pdu_li_part_size(int count) {
    return (3 * count + 1) / 2;
}
// Writes the fixed header (and the segment part for RF 1) at buff: its length.
int rlc_amd_pdu_write_header(uint8_t* buff, const rlc_amd_pdu_hdr_t* hdr);
// Whether the RLC PDU at pdu is a data PDU (D/C 1) rather than a control PDU.
inline bool rlc_am_is_data_pdu(const uint8_t* pdu) {
    return (pdu[0] & 0x80) != 0;
}
// Reads the fixed header (and the segment part for RF 1) of the data PDU of len bytes at pdu
// into hdr: its length, or -1 when the PDU is shorter than it. The SN is the field's full value.
int rlc_amd_pdu_read_header(const uint8_t* pdu, int len, rlc_amd_pdu_hdr_t* hdr);
// Writes LI field index (from 0) of an E/LI part starting at li_part, E set when another
// pair follows. Pairs are written in order; the byte of an odd pair's padding bits is cleared.
void rlc_amd_pdu_write_li(uint8_t* li_part, int index, uint16_t li, bool more);
// Reads LI field index (from 0) of an E/LI part starting at li_part, whose rlc_amd_pdu_li_bytes
// the caller has checked are there: the LI, *more set from its E bit.
uint16_t rlc_amd_pdu_read_li(const uint8_t* li_part, int index, bool* more);
