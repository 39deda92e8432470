// The records of the MAC-PHY primitives. They are declared with the MAC's messages; this
// header is the PHY's one way to them.
#pragma once

#include <stdint.h>

#if __has_include("mac_msg.h")
#include "mac_msg.h"
#else
struct sys_config_req_t {
    uint16_t gw_id;
    int8_t txp_offset;
    int8_t rxp_offset;
    uint16_t rf_band;
    uint8_t rf_sptr_ch;
    uint8_t rf_num_ch;
    uint16_t num_frame;
    uint8_t num_subfr;
    uint8_t num_relay_subfr;
    uint8_t num_relay_sps_subfr;
    uint8_t size_pre;
    uint8_t en_tdd;
    uint8_t rsvd;
};

struct phy_link_config_req_t {
    int32_t tx_pwr;
    int32_t rx_pwr;
    uint8_t rach_mod;
    uint8_t rsvd[3];
    uint8_t* bch_data;
};

struct txsch_req_t {
    uint8_t subfr_tx;
    uint8_t slot_tx;
    uint8_t sel_uldl;
    uint8_t c_rate;
    uint8_t sptr_car;
    uint8_t size_car;
    uint8_t sptr_rb;
    uint8_t size_rb;
    uint8_t morder;
    uint8_t rsvd;
    uint16_t size_pdu8;
    uint8_t* ptr_pdu8;
    uint32_t scramble_id;
};

struct rxsch_req_t {
    uint32_t handle;
    uint8_t subfr_rx;
    uint8_t slot_rx;
    uint8_t sel_uldl;
    uint8_t c_rate;
    uint8_t sptr_car;
    uint8_t size_car;
    uint8_t sptr_rb;
    uint8_t size_rb;
    uint8_t morder;
    uint8_t rsvd;
    uint16_t size_tb8;
    uint8_t* ptr_tb8;
    uint32_t scramble_id;
};

struct rxack_ind_t {
    uint32_t handle;
    uint8_t ack;
    uint8_t rsvd[3];
    uint32_t pwr[2];
};
#endif
