/*
 * Turns configuration codes and random-access settings into millisecond waits, keeping no state
 * between calls. The template's decoded constants feed the T330 and T331 sums, while DDC's two
 * waits take plain arguments and use separate formulas for depth 0 and relayed tiers.
 */
#include "rrc_durations.h"

#include "mac_rach_tables.h"
#include "rrc_code_tables.h"

RrcPollConst rrc_poll_const_info(const RrcConnectionConfiguration& m6, uint8_t service_mode,
                                 uint8_t num_sf) {
    const RlcConfigAm& am = m6.m_radioResourceConfigDedicated.srb_ToAddModList.elem.rlc_Config.u.am;
    RrcPollConst pc;
    pc.maxRetx = rrc_code(tbl_am_max_retx_threshold, am.maxRetxThreshold);
    pc.pollRetx = 50u * rrc_code(tbl_poll_retx_timeout, am.t_PollRetransmit);
    const uint32_t frame_ms = 100u * num_sf;
    // Rounding up makes 250 ms with two subframes (200 ms frames) 400 ms; the zero test also keeps
    // the division defined.
    if (service_mode == 0 && frame_ms != 0)
        pc.pollRetx = (pc.pollRetx + frame_ms - 1) / frame_ms * frame_ms;
    pc.n312 = rrc_code(tbl_n312, m6.m_radioResourceConfigDedicated.timerConstant.n312);
    return pc;
}

uint32_t rrc_t330_timeout(const RrcPollConst& pc, uint8_t pre_trans_max, uint8_t op_mode) {
    // A mode above 3 adds no random-access time here, whereas get_wait_for_m6_timeout falls back
    // to mode 0.
    const uint32_t rach = op_mode < 4 ? mac_rach_interval_table[op_mode] : 0u;
    return pre_trans_max * rach * 1000u + pc.maxRetx * pc.pollRetx + 10000u;
}

uint32_t rrc_t331_timeout(const RrcPollConst& pc) {
    return pc.maxRetx * pc.pollRetx + 5000u;
}

uint32_t get_wait_for_m6_timeout(uint32_t tier_depth, uint32_t rach_mode,
                                 uint32_t preamble_trans_max) {
    const uint32_t mode = rach_mode < 4 ? rach_mode : 0;
    // Depth 0 has to return here, because tier_depth - 1u below would wrap.
    if (tier_depth == 0) {
        const uint32_t r = mac_rach_interval_table[mode];
        return (preamble_trans_max * r + r - 1u) * 1000u + 20000u;
    }
    const uint32_t q = mac_relay_rach_interval_table[mode];
    return 2000u * q * (preamble_trans_max + 1u) - 1000u + 42000u * (tier_depth - 1u) +
           20000u * tier_depth + 420000u;
}

uint32_t get_m6_ind_timeout(uint32_t tier_depth, uint32_t retx_count, uint32_t retx_timeout,
                            uint32_t max_sr_count) {
    if (tier_depth == 0)
        return retx_count * (2u * retx_timeout + 1000u * max_sr_count);
    // Depth 1, retx_count 2, retx_timeout 100 and max_sr_count 3 give 400 + 6000 + 800 + 12000 =
    // 19200 ms.
    return 2u * tier_depth * retx_count * retx_timeout + 2000u * tier_depth * max_sr_count +
           4u * retx_count * retx_timeout + 2000u * retx_count * max_sr_count;
}
