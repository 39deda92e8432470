// The STATUS PDU of the acknowledged mode: D/C 0, CPT 000, a 10-bit ACK_SN and E1, then NACK
// entries of NACK_SN (10 bits), E1, E2 and, with E2, SOstart and SOend (15 bits each), padded
// with 0 bits to a byte. Pure layout code: sizing within a byte limit, writing and reading.
#pragma once

#include <stdint.h>

#include "rlc_amd_pdu_format.h"

constexpr int RLC_STATUS_PDU_MAX_LENG = 128;  // a STATUS PDU is planned at no more than this
constexpr int RLC_STATUS_PDU_MIN_LENG = 2;
constexpr int RLC_STATUS_HEADER_BITS = 15;
constexpr int RLC_STATUS_NACK_BITS = 12;
constexpr int RLC_STATUS_NACK_SO_BITS = 42;

// One NACK entry: the whole PDU nack_sn (offset_exist 0: so_start 0, so_end RLC_AM__SO_END) or
// the bytes so_start to so_end of its data field.
struct rlc_am_status_pdu_nack_info_t {
    uint16_t nack_sn;
    uint16_t offset_exist;  // E2
    uint16_t so_start;
    uint16_t so_end;
};

// A STATUS PDU's content. At most one entry per SN: 64 entries hold every NACK there can be.
struct rlc_am_status_pdu_info_t {
    uint16_t ack_sn;
    uint16_t nack_cnt;
    rlc_am_status_pdu_nack_info_t nack[RLC_AM_SN_MOD];
};

// Sizes (buff null) or writes the STATUS PDU of info within limit bytes: its length, 0 when the
// limit is below 2. The entries are taken in order while they fit; when one does not, it and
// those after it are left out, ACK_SN becomes its SN and info->nack_cnt the entries kept.
int rlc_status_pdu_write(uint8_t* buff, int limit, rlc_am_status_pdu_info_t* info);

// What reading found besides the entries kept in info.
struct rlc_status_pdu_read_stat_t {
    uint16_t repeated;   // a later entry of an SN already listed (the first one is kept)
    uint16_t bad_range;  // E2 with SOend below SOstart (kept: the PDU is still missing)
    uint16_t cut_short;  // 1 when the PDU ends inside an entry (see cut_sn)
    // With cut_short: the first SN the PDU does not describe in full, which the reader must take
    // as its ACK_SN where that is lower: the SN of an entry whose offsets did not fit, or the SN
    // after the last entry read when E1 announces one more that did not fit. -1 when E1 after
    // ACK_SN announces an entry that did not fit: then the PDU describes no SN in full.
    int16_t cut_sn;
};

// Reads a STATUS PDU: 0, or -1 when it is shorter than 2 bytes or an SN field is above 63
// (nothing of it may then be used). A PDU cut short is read as far as it goes: the entries
// before the cut are kept and stat tells where it was cut.
int rlc_status_pdu_read(const uint8_t* pdu, int len, rlc_am_status_pdu_info_t* info,
                        rlc_status_pdu_read_stat_t* stat);
