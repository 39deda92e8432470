// Radio state of one link, shared between a relay's context and its children's: powers,
// SNR and MCS with their link-adaptation offsets, scheduling wait counts and time stamps,
// fixed-MCS settings and the traffic statistics.
#pragma once

#include <stdint.h>

#include "mac_text.h"

#include "mac_link_params.h"
#include "mac_statistics.h"
#include "mw_stat_counter.h"

class MacCommonContext {
public:
    // params: the MAC-wide settings (offsets, limits, fixed-MCS defaults); must outlive this.
    explicit MacCommonContext(const MacLinkParams* params);

    // MCS from a reported downlink SNR / a measured uplink SNR.
    void SetDLMCS(int snr);
    void SetULMCS(int snr);
    // MCS for the next transmission or grant: the fixed MCS, or the derived one less the offset.
    int GetDLMCS() const;
    int GetULMCS() const;
    // Link adaptation: one ACK/NACK (or reception) result, or a failed ARQ process.
    void UpdateDLMCS_Offset(bool is_success, bool is_arq_fail);
    void UpdateULMCS_Offset(bool is_success, bool is_arq_fail);
    // Resets the link state (statistics and times stay).
    void Release();
    void Show() const;
    void Show(MacText& out) const;

    int16_t bch__pow_sig_db, bch__pow_nos_db, bch__pow_sig0_db, bch__pow_nos0_db;
    int16_t cch__pow_sig_db, cch__pow_nos_db;
    int16_t cqi__pow_sig_db, cqi__pow_nos_db;
    int16_t sch__pow_sig_db, sch__pow_nos_db;
    uint8_t num_of_ul_run_child, num_of_dl_run_child;
    uint8_t ul_wait_count, dl_wait_count;
    int16_t ul_rx_time, dl_tx_time;        // compact slot number; -1 none
    int16_t ul_sched_time, dl_sched_time;  // compact slot number last examined; -1 none
    uint8_t isSuspend;
    uint8_t rsvd;
    int8_t rx_dl_snr;
    uint8_t rx_phr;  // power headroom last reported
    uint8_t temp_dl_crc_good_count, temp_dl_crc_fail_count;
    uint8_t temp_ul_crc_good_count, temp_ul_crc_fail_count;
    // What RRC's channel report reads from its own thread, which takes no PHY mutex: the PHY
    // thread publishes each field whole (relaxed atomics) and takes no lock for it.
    MwStatCounter<uint8_t> tpc;
    MwStatCounter<int8_t> rxSigPower;
    MwStatCounter<int8_t> dl_snr, ul_snr;
    MwStatCounter<int8_t> dl_mcs, ul_mcs;
    int8_t dl_mcs_offset, ul_mcs_offset;  // link-adaptation offsets (0 to 16)
    int32_t time_advance;
    int32_t str_output[3];
    uint8_t fixed_ul_mcs_mode, fixed_ul_mcs, fixed_dl_mcs_mode, fixed_dl_mcs;
    MacStatistics statistics;
    MacStatistics old_statistics;
    const MacLinkParams* params_;  // set at construction, last field
};
