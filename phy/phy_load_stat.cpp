/*
 * Measures and books times for the PHY loop: one function turns timer samples into µs, the other
 * two keep maxima, sums and load classes in the period's record. The second record, total,
 * receives just the two maxima, and only when started.
 */
#include "phy_load_stat.h"

// A negative difference means the timer wrapped: from 1990 to 10 gives -1980 + 2000 = 20 samples,
// so 1000 µs.
int32_t phy_sample_diff_us(int32_t from_sample, int32_t to_sample) {
    int32_t d = to_sample - from_sample;
    if (d < 0)
        d += 2000;
    return 1000 * d / 20;
}

void phy_stat_wait(mac_tl_stat__phy_t* phy, mac_tl_stat__phy_t* total, bool started,
                   uint32_t wait_us) {
    if (phy == nullptr)
        return;
    if (wait_us > phy->phy_wait_sem_max_time)
        phy->phy_wait_sem_max_time = wait_us;
    if (started && total != nullptr && wait_us > total->phy_wait_sem_max_time)
        total->phy_wait_sem_max_time = wait_us;
}

void phy_stat_step(mac_tl_stat__phy_t* phy, mac_tl_stat__phy_t* total, bool started,
                   uint32_t loop_us, bool took_event) {
    if (phy == nullptr)
        return;
    if (loop_us > phy->phy_loop_max_time)
        phy->phy_loop_max_time = loop_us;
    phy->phy_loop_total_time += loop_us;
    phy->phy_loop_total_cnt++;
    if (took_event) {
        phy->phy_loop_total_time__int += loop_us;
        phy->phy_loop_total_cnt__int++;
        // The classes are tested from the longest down, so a step lands in exactly one: 7200 µs
        // counts in phy_load_5ms_cnt alone.
        if (loop_us > 9999)
            phy->phy_load_10ms_cnt++;
        else if (loop_us > 4999)
            phy->phy_load_5ms_cnt++;
        else if (loop_us >= 1000)
            phy->phy_load_1ms_cnt++;
        else if (loop_us >= 500)
            phy->phy_load_500us_cnt++;
        else if (loop_us > 99)
            phy->phy_load_100us_cnt++;
        else
            phy->phy_load_0us_cnt++;
    }
    if (started && total != nullptr && loop_us > total->phy_loop_max_time)
        total->phy_loop_max_time = loop_us;
}
