// The PHY loop's load counters in the time-line record of the DDC layer. The PHY thread bumps
// them while the DDC thread reads and zeroes them once per period: relaxed atomic counters.
#pragma once

#include <stdint.h>

#include "mw_stat_counter.h"

struct mac_tl_stat__phy_t {
    // Radio figures of the period: SNR and MCS of both links, signal and noise power in dB of
    // the CQI, shared and broadcast channels, gains.
    char dl_snr = 0, ul_snr = 0, dl_mcs = 0, ul_mcs = 0;
    int16_t cqi__pow_sig_db = 0, cqi__pow_nos_db = 0;
    int16_t sch__pow_sig_db = 0, sch__pow_nos_db = 0;
    int16_t bch__pow_sig_db = 0, bch__pow_nos_db = 0;
    uint8_t tx_gain = 0, rx_gain = 0;
    int16_t rsvd = 0;
    MwStatCounter<uint32_t> phy_wait_sem_max_time;
    MwStatCounter<uint32_t> phy_loop_max_time;
    MwStatCounter<uint32_t> phy_loop_total_time;
    MwStatCounter<uint32_t> phy_loop_total_cnt;
    MwStatCounter<uint32_t> phy_loop_total_time__int;
    MwStatCounter<uint32_t> phy_loop_total_cnt__int;
    MwStatCounter<uint16_t> phy_load_10ms_cnt;
    MwStatCounter<uint16_t> phy_load_5ms_cnt;
    MwStatCounter<uint16_t> phy_load_1ms_cnt;
    MwStatCounter<uint16_t> phy_load_500us_cnt;
    MwStatCounter<uint16_t> phy_load_100us_cnt;
    MwStatCounter<uint16_t> phy_load_0us_cnt;
    int32_t temperature = 0;
    float tx_bler = 0, rx_bler = 0;  // block error rates
    // Transmissions, receptions and CRC errors.
    uint16_t tx_count = 0, rx_count = 0, tx_crc_count = 0, rx_crc_count = 0;
    int freq_offset = 0;
    int str[3] = {0, 0, 0};  // spare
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
