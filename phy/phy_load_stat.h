// The PHY loop's load counters in the time-line record of the DDC layer.
#pragma once

#include <stdint.h>

struct mac_tl_stat__phy_t {
    uint32_t phy_wait_sem_max_time;
    uint32_t phy_loop_max_time;
    uint32_t phy_loop_total_time;
    uint32_t phy_loop_total_cnt;
    uint32_t phy_loop_total_time__int;
    uint32_t phy_loop_total_cnt__int;
    uint16_t phy_load_10ms_cnt;
    uint16_t phy_load_5ms_cnt;
    uint16_t phy_load_1ms_cnt;
    uint16_t phy_load_500us_cnt;
    uint16_t phy_load_100us_cnt;
    uint16_t phy_load_0us_cnt;
};

// Time in µs between two timer samples (50 µs each), modulo one subframe of 2000 samples.
int32_t phy_sample_diff_us(int32_t from_sample, int32_t to_sample);

// Books the wait before a step: the period's maximum, and the maximum since start when started
// (total may be null).
void phy_stat_wait(mac_tl_stat__phy_t* phy, mac_tl_stat__phy_t* total, bool started,
                   uint32_t wait_us);
// Books one step of loop_us; a step that took an interval event also counts in a load class.
void phy_stat_step(mac_tl_stat__phy_t* phy, mac_tl_stat__phy_t* total, bool started,
                   uint32_t loop_us, bool took_event);
