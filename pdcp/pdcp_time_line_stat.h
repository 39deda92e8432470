// PDCP's time-line counters: relaxed atomic counters that the "pdcp" thread bumps and the time
// line reads and zeroes once per period in the "ddc" thread. Start-up points PDCP at the record
// the time line keeps; without one PDCP counts in a record of its own.
#pragma once

#include <stdint.h>

#include "mw_stat_counter.h"

typedef struct {
    MwStatCounter<uint16_t> on_demand_rcv_cnt;
    MwStatCounter<uint16_t> sps_rcv_cnt;
    MwStatCounter<uint32_t>
        saved_pdu_cnt;  // in the totals: SDUs parked right now in all AM entities
} pdcp_tl_stat__tx_drb1;

typedef struct {
    MwStatCounter<uint16_t> sdu_rcv_cnt;
    uint16_t rsvd;
} pdcp_tl_stat__tx_drb3;

typedef struct {
    pdcp_tl_stat__tx_drb1 tx_drb1;
    pdcp_tl_stat__tx_drb3 tx_drb3;
    pdcp_tl_stat__tx_drb1 total_tx_drb1;
    pdcp_tl_stat__tx_drb3 total_tx_drb3;
} pdcp_time_line_stat_t;

// Column groups of PDCP's time-line columns (the "pt" selection).
constexpr uint32_t PDCP_TL_PERIOD = 1u << 31;
constexpr uint32_t PDCP_TL_TOTAL = 1u << 30;
