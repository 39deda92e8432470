// The device parameter record: radio and device settings of a device or a test application,
// which the device role reads and gw's parameter store keeps in config/device.conf. Every field
// is 32 bits; the order is the record's layout.
#pragma once

#include <stdint.h>

struct Kesa_device_param_t {
    int32_t head;  // 0x1F2F3F4F: a valid record
    int32_t ver;
    int32_t gw_id;  // the gateway's cell id
    int32_t ch_index;
    int32_t num_ch;
    int32_t num_fr;
    int32_t num_sf;
    int32_t relay_sf;
    int32_t relay_sps_sf;
    int32_t size_pre;
    int32_t rf_band;
    uint32_t equipment_id;
    uint32_t num_meter;
    uint32_t sps_period;   // seconds
    uint32_t tl_period;    // seconds
    uint32_t rpt_timeout;  // seconds
    uint32_t auto_sync;
    uint32_t tier;
    uint32_t service_mode;
    uint32_t rpt_interval;  // seconds
    uint32_t mon_svc_id;
    uint32_t relay_target;
    uint32_t relay_master;
    uint32_t gw_first;
    uint32_t vatten;
    uint32_t force_ond;
    uint32_t rsvd[4];
    int32_t ta_offset;
    int32_t max_tx_gain;
    int32_t max_tx_gain_linear;
    int32_t max_tx_pow;
    int32_t max_tx_pow_linear;
    int32_t rxp_offset;
    int32_t rf_cal;  // non-zero: rf_cal_table holds a valid calibration
    uint32_t rf_cal_table[9];
};
static_assert(sizeof(Kesa_device_param_t) == 184, "the device parameter record is 184 bytes");

#define KESA_DEVICE_PARAM_HEAD 0x1F2F3F4F
#define KESA_DEVICE_PARAM_VER 13

// The process's record; all zero until the store is first set up.
extern Kesa_device_param_t g_device_param;
