// The MAC's copy of the cell configuration, replaced by each system configuration from RRC.
#pragma once

#include <stdint.h>

#include "mac_msg.h"

class MacConfig {
public:
    MacConfig() = default;
    virtual ~MacConfig() = default;

    // 0 when req describes a cell the MAC can run: 1 to 6 channels, the subframes of a frame
    // that the slot buffers hold, relay subframes within the frame. Otherwise -1 with why in
    // reason.
    static int Check(const rrc_mac_system_config_req_t& req, const char** reason);
    // Takes the fields of req and computes the first relay subframes.
    void Apply(const rrc_mac_system_config_req_t& req);
    void Show() const;

    uint16_t gateway_id = 0;
    uint16_t master_id = 0;
    uint16_t device_id = 0;
    uint8_t rach_mode = 1;
    uint8_t service_mode = AMI_Mode;
    uint8_t max_tier_depth = MAC_MAX_TIER_DEPTH;
    uint8_t max_ul_scheduling_session_num = 8;
    uint8_t max_dl_scheduling_session_num = 8;
    uint8_t max_m6_arq_re_tx_count = 6;
    uint8_t rach_numberOfRA_Preambles = 64;
    uint8_t rach_powerRampingStep = 4;
    uint8_t rach_preambleTransMax = 3;
    uint8_t rsvd1 = 0;
    int32_t rach_preambleInitialReceivedTargetPower = 128 - 4 * 3;
    int32_t ref_signal_pwr = 0;
    uint8_t ch_index = 0;
    uint8_t num_ch = 1;
    uint8_t num_subfr = 10;
    uint8_t rsvd2 = 0;
    uint8_t relay_subfr = 5;
    uint8_t relay_sps_subfr = 2;
    uint8_t size_pre = 10;
    uint8_t duplex_mode = 0;
    uint16_t rf_band = 380;
    uint16_t num_frame = 900;
    uint8_t start_relay_subfr = 5;
    uint8_t start_relay_sps_subfr = 8;
    uint8_t n310 = 255;
    uint8_t n311 = 255;
};
