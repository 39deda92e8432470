// The RLC's run-time switches, set from the shell.
#pragma once

#include <stdint.h>

// Most SDUs a UM transmit queue holds.
extern int32_t max_rlc_sdu_num;
// Test switches: bit 0 ignores received STATUS PDUs.
extern uint32_t rlc_test;
#define RLC_TEST__IGNORE_STATUS_PDU 0x1u
// Rate in percent (0 to 100) at which received AM data PDUs are dropped.
extern uint8_t g_rlc_err_rate;
// Count at which received AM PDUs are dropped.
extern int32_t dec_lcg_test_cnt;
