// The RLC's run-time switches, set from the shell.
#pragma once

#include <stdint.h>

// Most SDUs a UM transmit queue holds.
extern int32_t max_rlc_sdu_num;
