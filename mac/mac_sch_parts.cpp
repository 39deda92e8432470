/*
 * Turns a scheduled shared-channel buffer into what the PHY takes. One function splits the buffer
 * into parts, each with its resource blocks and bytes; the other two build the transmit and
 * receive requests. They keep no state, and the parts point into the caller's buffer.
 */
#include "mac_sch_parts.h"

#include <string.h>

#include "mcs_table.h"

int mac_sch_parts(const MacSchBuff& s, MacSchPart (&out)[MAC_NUM_RB]) {
    if (s.type != SCH_ON_DEMAND || s.seg_num == 0) {
        out[0] = {s.sptr_rb, s.size_rb, s.tb_size, s.buff_ptr};
        return 1;
    }
    const int n = s.seg_num < MAC_NUM_RB ? s.seg_num : MAC_NUM_RB;
    // RB 2, 6 RBs, 300 bytes and 3 segments give parts at RB 2, 4 and 6 of 100 bytes each; sv 1
    // rotates the data to offsets 100, 200 and 0.
    const int rbs = s.size_rb / s.seg_num;
    const int bytes = s.tb_size / s.seg_num;
    for (int i = 0; i < n; i++) {
        const int j = s.sv == 1 ? (i + 1) % s.seg_num : i;
        out[i] = {static_cast<uint8_t>(s.sptr_rb + i * rbs), static_cast<uint8_t>(rbs),
                  static_cast<uint16_t>(bytes), s.buff_ptr + j * bytes};
    }
    return n;
}

txsch_req_t mac_txsch_req(const MacSchBuff& s, uint32_t scramble_id) {
    // An mcs beyond the table uses the last entry, so the index stays in range.
    const mcs_table_t& mt = mcs_table[s.mcs < MCS_TABLE_SIZE ? s.mcs : MCS_TABLE_SIZE - 1];
    txsch_req_t req;
    memset(&req, 0, sizeof(req));
    req.subfr_tx = s.subfr;
    req.slot_tx = s.slot;
    req.sel_uldl = 1;
    req.c_rate = static_cast<uint8_t>(mt.c);
    req.morder = static_cast<uint8_t>(mt.m);
    req.sptr_car = s.sptr_car;
    req.size_car = s.size_car;
    req.scramble_id = scramble_id;
    return req;
}

rxsch_req_t mac_rxsch_req(const MacSchBuff& s) {
    const mcs_table_t& mt = mcs_table[s.mcs < MCS_TABLE_SIZE ? s.mcs : MCS_TABLE_SIZE - 1];
    rxsch_req_t req;
    memset(&req, 0, sizeof(req));
    req.handle = s.handle;
    req.subfr_rx = s.subfr;
    req.slot_rx = s.slot;
    req.sel_uldl = 0;
    req.c_rate = static_cast<uint8_t>(mt.c);
    req.morder = static_cast<uint8_t>(mt.m);
    req.sptr_car = s.sptr_car;
    req.size_car = s.size_car;
    req.sptr_rb = s.sptr_rb;
    req.size_rb = s.size_rb;
    req.size_tb8 = s.tb_size;
    req.ptr_tb8 = s.buff_ptr;
    req.scramble_id = s.rnti;
    return req;
}
