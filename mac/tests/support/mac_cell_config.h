// The system configuration of a test cell: RRC's record for num_ch channels in service_mode
// (metering mode with its five relay subframes), devices in full duplex, the highest gateway id
// the PHY takes (its random-access and SR roots stay proper roots).
#pragma once

#include "mac_msg.h"
#include "mac_types.h"

inline rrc_mac_system_config_req_t mac_test_cell_config(int num_ch, uint8_t service_mode) {
    rrc_mac_system_config_req_t r{};
    r.cell_id = 196;
    r.rach_mode = 1;
    r.service_mode = service_mode;
    r.max_ul_scheduling_session_num = 8;
    r.max_dl_scheduling_session_num = 18;
    r.max_m6_arq_re_tx_count = 4;
    r.rach_numberOfRA_Preambles = 32;
    r.num_ch = static_cast<uint8_t>(num_ch);
    r.num_subfr = 10;
    r.relay_subfr = service_mode == AMI_Mode ? 5 : 0;
    r.relay_sps_subfr = service_mode == AMI_Mode ? 2 : 0;
    r.size_pre = 10;
    r.rf_band = 400;
    r.num_frame = 900;
    r.tx_pwr = 20;
    r.rx_pwr = -60;
    r.duplex_mode = Full_Duplex;
    return r;
}
