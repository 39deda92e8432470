// The system configuration of metering mode on the default frame: band 380, 900 frames of 10
// subframes, relay subframes 5 to 9 (control 5-7, relay SPS 8-9), main SPS 5 to 9, op_mode 1
// (relay RACH every 6 frames), the given carriers.
#pragma once

#include <stdint.h>

#include "gateway_system_db.h"

inline void set_metering_geometry(GatewaySystemDB& db, int carriers) {
    db.m_rf_band = 380;
    db.m_num_fr = 900;
    db.m_num_ch = static_cast<uint8_t>(carriers);
    db.m_service_mode = 0;
    db.m_num_sf = 10;
    db.m_num_sf_relay = 5;
    db.m_num_sf_relay_sps = 2;
    db.m_main_sps_offset = 5;
    db.m_relay_sps_offset = 8;
    db.m_num_sf_main_sps = 5;
    db.m_op_mode = 1;
}
