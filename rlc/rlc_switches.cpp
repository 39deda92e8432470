/*
 * Holds the switches' start values and counts received PDUs to pick those to drop.
 */
#include "rlc_switches.h"

MwStatCounter<int32_t> max_rlc_sdu_num = 30;
MwStatCounter<uint32_t> rlc_test = 0;
MwStatCounter<uint8_t> g_rlc_err_rate = 0;
MwStatCounter<int32_t> dec_lcg_test_cnt = 0;

namespace {

// Counted on the RLC thread only.
int32_t dec_lcg_test_rcv_cnt = 0;
int32_t g_rlc_rcv_data_pdu_cnt = 0;

}  // namespace

bool rlc_test_drop_am_pdu() {
    dec_lcg_test_rcv_cnt++;
    // Copied once, so that a switch set to 0 after the test cannot become the divisor.
    const int32_t every = dec_lcg_test_cnt;
    return every != 0 && dec_lcg_test_rcv_cnt % every == 0;
}

bool rlc_test_drop_am_data_pdu() {
    // Rate 30 drops counts 30, 60 and 90, then starts over.
    g_rlc_rcv_data_pdu_cnt = g_rlc_rcv_data_pdu_cnt % 100 + 1;
    const uint8_t rate = g_rlc_err_rate;
    return rate != 0 && g_rlc_rcv_data_pdu_cnt % rate == 0;
}
