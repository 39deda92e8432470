// The time-line counter records that DDC's timer object keeps for the layers: the MAC/PHY, RRC
// and DDC records (PDCP's record type is PDCP's own). Each layer bumps its record from its own
// thread and the "ddc" thread reads and zeroes the per-period parts once per period: every
// counter is a relaxed atomic one. Each record has per-period parts and totals.
#pragma once

#include <stdint.h>

#include "mw_stat_counter.h"
#include "phy_load_stat.h"

typedef MwStatCounter<uint16_t> tl_cnt16_t;
typedef MwStatCounter<uint32_t> tl_cnt32_t;

// ---- MAC/PHY ----

struct mac_tl_stat__rlc_t {};

struct mac_time_line_stat_t {
    mac_tl_stat__rlc_t rlc;
    mac_tl_stat__phy_t phy;
    mac_tl_stat__phy_t total_phy;
};

// ---- RRC ----

struct rrc_tl_stat__messgage {
    tl_cnt16_t m5_cnt;
    tl_cnt16_t m6_cnt;
    tl_cnt16_t m7_cnt;
    tl_cnt16_t m8_cnt;
    tl_cnt16_t re_est_cnt;
    tl_cnt16_t info_succ_cnt;
    tl_cnt16_t info_fail_cnt;
    tl_cnt16_t meter_regi_req_cnt;
    tl_cnt16_t conn_reject_cnt;
    tl_cnt16_t rsvd;
};

struct rrc_tl_stat__rx_primitive {
    tl_cnt16_t noti_cnt;
    tl_cnt16_t rsvd;
};

struct rrc_tl_stat__reest {
    tl_cnt16_t out_of_sync_cnt;
    tl_cnt16_t in_sync_cnt;
    tl_cnt16_t sr_fail_cnt;
    tl_cnt16_t cqi_over_cnt;
    tl_cnt16_t rlc_retx_over_cnt;
    tl_cnt16_t conn_release_cnt;
    tl_cnt16_t cqi_ack_over_cnt;
    tl_cnt16_t disconnect_ind_cnt;
    tl_cnt16_t conn_reject_cnt;
    tl_cnt16_t est_req_cnt;
    tl_cnt16_t est_cnf__succ_cnt;
    tl_cnt16_t est_cnf__fail_cnt;
    tl_cnt16_t stop_ind_cnt;
    tl_cnt16_t mac_reest_ind_cnt;
    tl_cnt16_t mac_reest_ind__reject_cnt;
    tl_cnt16_t rsvd;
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

// ---- DDC ----

struct ddc_tl_stat__vorel_tx_t {
    tl_cnt32_t data_req_cnt;  // data requests sent to PDCP
};

struct ddc_tl_stat__vorel_rx_t {
    tl_cnt16_t reg_ind_cnt;  // indications from RRC
    tl_cnt16_t dereg_ind_cnt;
    tl_cnt32_t data_cnf_cnt;  // from PDCP
    tl_cnt32_t data_ind_cnt;
};

struct ddc_tl_stat__app_rx_t {
    tl_cnt16_t ca_setup_rsp_cnt;
    tl_cnt16_t echo_rsp_cnt;
    tl_cnt16_t reg_rsp_cnt;
    tl_cnt16_t dereg_rsp_cnt;
    tl_cnt32_t data_req_cnt;
    tl_cnt32_t data_req_succ_cnt;
};

struct ddc_tl_stat__app_tx_t {
    tl_cnt16_t ca_setup_req_cnt;
    tl_cnt16_t echo_req_cnt;
    tl_cnt16_t reg_ind_cnt;
    tl_cnt16_t dereg_ind_cnt;
    tl_cnt32_t data_cnf_cnt;
    tl_cnt32_t data_cnf_fail_cnt;
    tl_cnt32_t data_ind_cnt;
};

struct ddc_time_line_stat_t {
    ddc_tl_stat__vorel_tx_t vorel_tx;
    ddc_tl_stat__vorel_rx_t vorel_rx;
    ddc_tl_stat__vorel_tx_t vorel_tx_total;
    ddc_tl_stat__vorel_rx_t vorel_rx_total;
    ddc_tl_stat__app_rx_t app_rx;
    ddc_tl_stat__app_tx_t app_tx;
    ddc_tl_stat__app_rx_t app_rx_total;
    ddc_tl_stat__app_tx_t app_tx_total;
};
