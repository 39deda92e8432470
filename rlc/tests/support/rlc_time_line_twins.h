// The time-line counters against their totals: while no period has ended every per-period
// counter equals its total twin, except those whose totals are not counted (the transmitted
// bytes of lcid 3 and 5; the MAC byte counts have no total).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rlc_time_line.h"

// One counter as a snapshot: both values are copied when the table is built, so an entry does not
// follow later counting. The name has the form group.field, for example tx_srb1.sdu_rcv_cnt, and
// serves both as failure text and as lookup key.
struct RlcTlField {
    std::string name;
    uint32_t period;
    uint32_t total;
};

// The name is made by stringizing, and total_ pasted onto the group picks the twin, so rx_drb1 is
// read beside total_rx_drb1. The expansion needs a variable called s in scope. Brace
// initialization refuses narrowing, so a counter type that does not fit uint32_t fails to compile.
#define RLC_TL_TWIN(group, field)                               \
    RlcTlField {                                                \
#group "." #field, s.group.field, s.total_##group.field \
    }

// Every counted field of the six groups beside its total.
inline std::vector<RlcTlField> rlc_tl_twins(const rlc_time_line_stat_t& s) {
    // A counter missing from this list is neither compared nor found by name, so a new counter
    // with a total needs its own line here.
    return {
        RLC_TL_TWIN(tx_srb1, sdu_rcv_cnt),
        RLC_TL_TWIN(tx_srb1, sdu_fail_cnt),
        RLC_TL_TWIN(tx_srb1, sdu_snd_cnt),
        RLC_TL_TWIN(tx_srb1, pdu_snd_cnt),
        RLC_TL_TWIN(tx_srb1, retx_pdu_snd_cnt),
        RLC_TL_TWIN(tx_srb1, sts_snd_cnt),
        RLC_TL_TWIN(tx_srb1, poll_retx_start_cnt),
        RLC_TL_TWIN(tx_srb1, poll_retx_stop_cnt),
        RLC_TL_TWIN(tx_srb1, poll_retx_timeout_cnt),
        RLC_TL_TWIN(tx_srb1, sdu_cnf_cnt),
        RLC_TL_TWIN(tx_drb1, sdu_rcv_cnt),
        RLC_TL_TWIN(tx_drb1, sdu_fail_cnt),
        RLC_TL_TWIN(tx_drb1, sdu_snd_cnt),
        RLC_TL_TWIN(tx_drb1, sdu_fail_report_cnt),
        RLC_TL_TWIN(tx_drb1, pdu_snd_cnt),
        RLC_TL_TWIN(tx_drb1, retx_pdu_snd_cnt),
        RLC_TL_TWIN(tx_drb1, sts_snd_cnt),
        RLC_TL_TWIN(tx_drb1, poll_retx_start_cnt),
        RLC_TL_TWIN(tx_drb1, poll_retx_stop_cnt),
        RLC_TL_TWIN(tx_drb1, poll_retx_timeout_cnt),
        RLC_TL_TWIN(tx_drb1, sdu_cnf_cnt),
        RLC_TL_TWIN(tx_drb3, sdu_rcv_cnt),
        RLC_TL_TWIN(tx_drb3, duplicate_sdu_cnt),
        RLC_TL_TWIN(tx_drb3, sps_succ__um_succ_cnt),
        RLC_TL_TWIN(tx_drb3, sps_succ__um_fail_cnt),
        RLC_TL_TWIN(tx_drb3, sps_fail__am_succ_cnt),
        RLC_TL_TWIN(tx_drb3, sps_fail__am_fail_cnt),
        RLC_TL_TWIN(tx_drb3, sps_timeout__am_succ_cnt),
        RLC_TL_TWIN(tx_drb3, sps_timeout__am_fail_cnt),
        RLC_TL_TWIN(tx_drb3, sdu_fail_report_cnt),
        RLC_TL_TWIN(tx_drb3, pdu_snd_cnt),
        RLC_TL_TWIN(tx_drb3, sps_succ_cnt),
        RLC_TL_TWIN(tx_drb3, sps_fail_cnt),
        RLC_TL_TWIN(tx_drb3, sps_timeout_cnt),
        RLC_TL_TWIN(tx_drb3, sps_timeout_suspend_cnt),
        RLC_TL_TWIN(rx_srb1, sdu_rcv_cnt),
        RLC_TL_TWIN(rx_srb1, pdu_total_rcv_cnt),
        RLC_TL_TWIN(rx_srb1, pdu_reassem_rcv_cnt),
        RLC_TL_TWIN(rx_srb1, sts_rcv_cnt),
        RLC_TL_TWIN(rx_srb1, reorder_start_cnt),
        RLC_TL_TWIN(rx_srb1, reorder_stop_cnt),
        RLC_TL_TWIN(rx_srb1, reorder_timeout_cnt),
        RLC_TL_TWIN(rx_srb1, pdu_rcv_bytes),
        RLC_TL_TWIN(rx_drb1, sdu_rcv_cnt),
        RLC_TL_TWIN(rx_drb1, pdu_total_rcv_cnt),
        RLC_TL_TWIN(rx_drb1, pdu_reassem_rcv_cnt),
        RLC_TL_TWIN(rx_drb1, sts_rcv_cnt),
        RLC_TL_TWIN(rx_drb1, reorder_start_cnt),
        RLC_TL_TWIN(rx_drb1, reorder_stop_cnt),
        RLC_TL_TWIN(rx_drb1, reorder_timeout_cnt),
        RLC_TL_TWIN(rx_drb1, pdu_rcv_bytes),
        RLC_TL_TWIN(rx_drb3, sdu_rcv_cnt),
        RLC_TL_TWIN(rx_drb3, pdu_rcv_cnt),
        RLC_TL_TWIN(rx_drb3, reorder_start_cnt),
        RLC_TL_TWIN(rx_drb3, reorder_stop_cnt),
        RLC_TL_TWIN(rx_drb3, reorder_timeout_cnt),
        RLC_TL_TWIN(rx_drb3, pdu_rcv_bytes),
    };
}

#undef RLC_TL_TWIN

// Each per-period counter equals its total; the transmitted bytes count without totals.
inline void expect_rlc_tl_twins(const rlc_time_line_stat_t& s) {
    // The check is not fatal, so one run names every counter that differs. It no longer holds once
    // the period counters have been cleared while their totals stand.
    for (const RlcTlField& f : rlc_tl_twins(s))
        EXPECT_EQ(f.period, f.total) << f.name;
    // Pinned to zero whatever was transmitted; once these totals are counted, the fields belong in
    // the list above instead.
    EXPECT_EQ(s.total_tx_drb1.pdu_snd_bytes, 0u);
    EXPECT_EQ(s.total_tx_drb3.pdu_snd_bytes, 0u);
}

// The value of a named per-period counter (0 when the name is unknown).
inline uint32_t rlc_tl_period(const rlc_time_line_stat_t& s, const std::string& name) {
    for (const RlcTlField& f : rlc_tl_twins(s))
        if (f.name == name)
            return f.period;
    // A misspelt name fails the test instead of passing for a counter at zero;
    // tx_drb1.pdu_snd_bytes, which is not in the table, ends here too. The failure is non-fatal
    // because a fatal one cannot be used in a function that returns a value.
    ADD_FAILURE() << "no counter " << name;
    return 0;
}
