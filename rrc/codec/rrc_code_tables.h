// The RRC code tables: the values behind the coded fields of the RRC's records and air
// messages. Read them through rrc_code(): a code past a table's end (a 5-bit reordering code of
// 31 has no entry) gives 0.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern const uint32_t tbl_t302_timeout[8];  // ms
extern const uint32_t tbl_t310_timeout[8];  // ms
extern const uint8_t tbl_n310[8];
extern const uint8_t tbl_n311[8];
extern const uint8_t tbl_n312[8];  // frames
extern const uint8_t tbl_n320[8];
extern const uint8_t tbl_cqi_period[8];  // frames
extern const uint8_t tbl_sr_period[4];
extern const uint8_t tbl_maxARQ_tx[16];
extern const uint8_t tbl_am_max_retx_threshold[8];
extern const uint32_t tbl_pdcp_discard_timeout[8];      // ms
extern const int32_t tbl_retx_bsr_timeout[8];           // ms
extern const int32_t tbl_periodic_bsr_timeout[16];      // ms
extern const int32_t tbl_sps_period[8];                 // frames
extern const uint16_t tbl_poll_pdu_count[8];            // PDUs
extern const uint16_t tbl_poll_byte[16];                // KiB
extern const uint16_t tbl_poll_retx_timeout[64];        // units of 50 ms
extern const uint16_t tbl_status_prohibit_timeout[64];  // units of 50 ms
extern const uint16_t tbl_reordering_timeout[31];       // units of 50 ms

template <typename T, size_t N>
inline T rrc_code(const T (&table)[N], uint32_t code) {
    return code < N ? table[code] : T(0);
}
