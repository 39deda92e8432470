// The durations both RRC roles (and DDC's device session) derive from a connection
// configuration and the random-access settings: the three constants of the template the RRC
// timers start from, T330 and T331, and DDC's waits for M6.
#pragma once

#include <stdint.h>

#include "rrc_messages.h"

// maxRetx (count), pollRetx (ms) and N312 (frames) of a template.
struct RrcPollConst {
    uint32_t maxRetx;
    uint32_t pollRetx;
    uint32_t n312;
};
// pollRetx is rounded up to whole frames (num_sf x 100 ms) in service mode 0; with no
// subframes there is no frame to round to and it stays as it is.
RrcPollConst rrc_poll_const_info(const RrcConnectionConfiguration& m6, uint8_t service_mode,
                                 uint8_t num_sf);
// Durations in ms.
uint32_t rrc_t330_timeout(const RrcPollConst& pc, uint8_t pre_trans_max, uint8_t op_mode);
uint32_t rrc_t331_timeout(const RrcPollConst& pc);
// DDC's waits (unsigned 32-bit arithmetic).
uint32_t get_wait_for_m6_timeout(uint32_t tier_depth, uint32_t rach_mode,
                                 uint32_t preamble_trans_max);
uint32_t get_m6_ind_timeout(uint32_t tier_depth, uint32_t retx_count, uint32_t retx_timeout,
                            uint32_t max_sr_count);
