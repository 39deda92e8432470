// The RRC's counters in the time-line statistics, bumped by the RRC's procedures from its own
// threads and read and zeroed per period by the ddc thread: relaxed atomic counters.
#pragma once

#include <stdint.h>

#include "mw_stat_counter.h"

struct rrc_tl_stat__messgage {
    MwStatCounter<uint16_t> m5_cnt;
    MwStatCounter<uint16_t> m6_cnt;
    MwStatCounter<uint16_t> m7_cnt;
    MwStatCounter<uint16_t> m8_cnt;
    MwStatCounter<uint16_t> re_est_cnt;
    MwStatCounter<uint16_t> info_succ_cnt;
    MwStatCounter<uint16_t> info_fail_cnt;
    MwStatCounter<uint16_t> meter_regi_req_cnt;
    MwStatCounter<uint16_t> conn_reject_cnt;
    MwStatCounter<uint16_t> rsvd;
};

struct rrc_tl_stat__rx_primitive {
    MwStatCounter<uint16_t> noti_cnt;
    MwStatCounter<uint16_t> rsvd;
};

struct rrc_tl_stat__reest {
    MwStatCounter<uint16_t> out_of_sync_cnt;
    MwStatCounter<uint16_t> in_sync_cnt;
    MwStatCounter<uint16_t> sr_fail_cnt;
    MwStatCounter<uint16_t> cqi_over_cnt;
    MwStatCounter<uint16_t> rlc_retx_over_cnt;
    MwStatCounter<uint16_t> conn_release_cnt;
    MwStatCounter<uint16_t> cqi_ack_over_cnt;
    MwStatCounter<uint16_t> disconnect_ind_cnt;
    MwStatCounter<uint16_t> conn_reject_cnt;
    MwStatCounter<uint16_t> est_req_cnt;
    MwStatCounter<uint16_t> est_cnf__succ_cnt;
    MwStatCounter<uint16_t> est_cnf__fail_cnt;
    MwStatCounter<uint16_t> stop_ind_cnt;
    MwStatCounter<uint16_t> mac_reest_ind_cnt;
    MwStatCounter<uint16_t> mac_reest_ind__reject_cnt;
    MwStatCounter<uint16_t> rsvd;
};

struct rrc_time_line_stat_t {
    rrc_tl_stat__messgage tx_message;
    rrc_tl_stat__messgage rx_message;
    rrc_tl_stat__messgage total_tx_message;
    rrc_tl_stat__messgage total_rx_message;
    rrc_tl_stat__rx_primitive rx_primitvie;
    rrc_tl_stat__rx_primitive total_rx_primitvie;
    rrc_tl_stat__reest reest;
    rrc_tl_stat__reest total_reest;
};

// The RRC's column groups in tl_rrc_func_bitmap.
constexpr uint32_t RRC_TL_TX = 0x80000000u;
constexpr uint32_t RRC_TL_RX = 0x40000000u;
constexpr uint32_t RRC_TL_REEST = 0x20000000u;
// Room of a time-line line for the column functions.
constexpr int TL_LINE_ROOM = 4080;
