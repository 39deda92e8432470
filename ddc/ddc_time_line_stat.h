// The time-line counter records that DDC's timer object keeps for the layers: the MAC/PHY and
// DDC records (RRC's and PDCP's are their own: rrc_time_line_stat.h, pdcp_time_line_stat.h).
// Each layer bumps its record from its own thread and the "ddc" thread reads and zeroes the
// per-period parts once per period: every counter is a relaxed atomic one. Each record has
// per-period parts and totals.
#pragma once

#include <stdint.h>

#include "mw_stat_counter.h"
#include "phy_load_stat.h"
#include "rrc_time_line_stat.h"

typedef MwStatCounter<uint16_t> tl_cnt16_t;
typedef MwStatCounter<uint32_t> tl_cnt32_t;

// ---- MAC/PHY ----

struct mac_tl_stat__rlc_t {};

struct mac_time_line_stat_t {
    mac_tl_stat__rlc_t rlc;
    mac_tl_stat__phy_t phy;
    mac_tl_stat__phy_t total_phy;
};

// ---- RRC: rrc_time_line_stat.h ----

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

// Counts one event in a per-period counter and in its total.
template <typename C>
inline void tl_count(C& period, C& total) {
    period++;
    total++;
}

// Counts one event of field in a per-period group and in its total twin.
template <typename G, typename C>
inline void tl_count(G& period, G& total, C G::*field) {
    tl_count(period.*field, total.*field);
}
