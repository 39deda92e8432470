// The RLC's time-line counters. The RLC thread and the PHY thread (MAC PDU assembly) bump them
// while DDC's thread reads and zeroes them once per period: relaxed atomic counters.
#pragma once

#include <stdint.h>

#include "mw_stat_counter.h"

typedef MwStatCounter<uint16_t> rlc_tl_cnt16_t;
typedef MwStatCounter<uint32_t> rlc_tl_cnt32_t;

typedef struct {
    rlc_tl_cnt16_t sdu_rcv_cnt, sdu_fail_cnt, sdu_snd_cnt, pdu_snd_cnt, retx_pdu_snd_cnt,
        sts_snd_cnt, poll_retx_start_cnt, poll_retx_stop_cnt, poll_retx_timeout_cnt, sdu_cnf_cnt,
        rsvd;
} rlc_tl_stat__tx_srb1;

typedef struct {
    rlc_tl_cnt16_t sdu_rcv_cnt, sdu_fail_cnt, sdu_snd_cnt, sdu_fail_report_cnt, pdu_snd_cnt,
        retx_pdu_snd_cnt, sts_snd_cnt, poll_retx_start_cnt, poll_retx_stop_cnt,
        poll_retx_timeout_cnt, sdu_cnf_cnt, rsvd;
    rlc_tl_cnt32_t pdu_snd_bytes;
} rlc_tl_stat__tx_drb1;

typedef struct {
    rlc_tl_cnt16_t sdu_rcv_cnt, duplicate_sdu_cnt, sps_succ__um_succ_cnt, sps_succ__um_fail_cnt,
        sps_fail__am_succ_cnt, sps_fail__am_fail_cnt, sps_timeout__am_succ_cnt,
        sps_timeout__am_fail_cnt, sdu_fail_report_cnt, pdu_snd_cnt, sps_succ_cnt, sps_fail_cnt,
        sps_timeout_cnt, sps_timeout_suspend_cnt;
    rlc_tl_cnt32_t pdu_snd_bytes;
} rlc_tl_stat__tx_drb3;

typedef struct {
    rlc_tl_cnt16_t sdu_rcv_cnt, pdu_total_rcv_cnt, pdu_reassem_rcv_cnt, sts_rcv_cnt,
        reorder_start_cnt, reorder_stop_cnt, reorder_timeout_cnt, rsvd;
    rlc_tl_cnt32_t pdu_rcv_bytes;
} rlc_tl_stat__rx_srb1;

typedef rlc_tl_stat__rx_srb1 rlc_tl_stat__rx_drb1;

typedef struct {
    rlc_tl_cnt16_t sdu_rcv_cnt, pdu_rcv_cnt, reorder_start_cnt, reorder_stop_cnt,
        reorder_timeout_cnt, rsvd;
    rlc_tl_cnt32_t pdu_rcv_bytes;
} rlc_tl_stat__rx_drb3;

typedef struct {
    rlc_tl_stat__tx_srb1 tx_srb1;
    rlc_tl_stat__tx_drb1 tx_drb1;
    rlc_tl_stat__tx_drb3 tx_drb3;
    rlc_tl_stat__tx_srb1 total_tx_srb1;
    rlc_tl_stat__tx_drb1 total_tx_drb1;
    rlc_tl_stat__tx_drb3 total_tx_drb3;
    // 32 bits: at full load a period of 2 s or more passes 65,535 bytes.
    rlc_tl_cnt32_t snd_mpdu_bytes;
    rlc_tl_cnt32_t rcv_mpdu_bytes;
    rlc_tl_cnt32_t tx_arq_result__total_cnt;
    rlc_tl_cnt32_t tx_arq_result__fail_cnt;
    rlc_tl_stat__rx_srb1 rx_srb1;
    rlc_tl_stat__rx_drb1 rx_drb1;
    rlc_tl_stat__rx_drb3 rx_drb3;
    rlc_tl_stat__rx_srb1 total_rx_srb1;
    rlc_tl_stat__rx_drb1 total_rx_drb1;
    rlc_tl_stat__rx_drb3 total_rx_drb3;
} rlc_time_line_stat_t;

// Counts one event in a per-period counter and in its total twin.
inline void rlc_tl_count(rlc_tl_cnt16_t& period, rlc_tl_cnt16_t& total) {
    period++;
    total++;
}
