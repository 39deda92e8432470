// The RLC's run-time switches, set from the shell's thread and read by the RLC thread: relaxed
// atomic words, each changed by a single store.
#pragma once

#include <stdint.h>

#include "mw_stat_counter.h"

// Most SDUs a UM transmit queue holds.
extern MwStatCounter<int32_t> max_rlc_sdu_num;
// Test switches: bit 0 ignores received STATUS PDUs.
extern MwStatCounter<uint32_t> rlc_test;
#define RLC_TEST__IGNORE_STATUS_PDU 0x1u
// Received AM data PDUs are dropped whenever a count running 1 to 100 is a multiple of this
// (0 to 100; 0 drops none).
extern MwStatCounter<uint8_t> g_rlc_err_rate;
// Received AM PDUs are dropped whenever their count is a multiple of this (0 drops none).
extern MwStatCounter<int32_t> dec_lcg_test_cnt;

// The receive path's test drops (RLC thread): true when this PDU is to be dropped.
bool rlc_test_drop_am_pdu();
bool rlc_test_drop_am_data_pdu();
