// The messages the DDC task receives: their ids (source << 12 | destination << 8 | number) and
// the records PDCP and RRC put in the parameter area (or, for the establishment confirm, the
// data). Multi-byte fields are in host order.
#pragma once

#include <stdint.h>

#define DDC_MAX_METER 30

// From PDCP (source 3).
#define PDCP_DDC_DATA_IND 0x3A01
#define PDCP_DDC_REPORT_CNF 0x3A02

// From RRC (source 4).
#define RRC_DDC_EST_CNF 0x4501
#define RRC_DDC_RELEASE_IND 0x4502
#define RRC_DDC_REG_CNF 0x4503
#define RRC_DDC_DEREG_CNF 0x4504
#define RRC_DDC_REG_IND 0x4505
#define RRC_DDC_MIB_IND 0x4506
#define RRC_DDC_DEREG_IND 0x4507
#define RRC_DDC_STOP_IND 0x4508
#define RRC_DDC_M6_IND 0x4509
#define RRC_DDC_RSYNC_IND 0x450A
#define RRC_DDC_RE_SYNC_IND 0x450B
#define RRC_DDC_END_DEVICE_IND 0x450C
#define RRC_DDC_WAIT_FOR_EST_CNF 0x450D

// Expiries of the DDC timers (source 6).
#define DDC_TIMER_IGNORED 0x0001
#define DDC_TIMER_T3402 0x6501
#define DDC_TIMER_T3410 0x6502
#define DDC_TIMER_T3411 0x6503
#define DDC_TIMER_T3450 0x6507
#define DDC_TIMER_T3451 0x6508
#define DDC_TIMER_T_CA_SETUP 0x6509
#define DDC_TIMER_T_ECHO 0x650A
#define DDC_TIMER_T_SVC_ECHO 0x650B
#define DDC_TIMER_EST_CNF 0x650C
#define DDC_TIMER_TIME_LINE 0x65FE

// From the application side (source 7): frames of app and service applications.
#define APP_DDC_EST_REQ 0x7501
#define APP_DDC_DATA_REQ 0x7503
#define APP_DDC_DEREG_RSP 0x7505
#define APP_DDC_REG_RSP 0x7507
#define APP_DDC_CA_SETUP_RSP 0x7508
#define APP_DDC_ECHO_RSP 0x7509
#define APP_DDC_RELEASE_REQ 0x750A
#define APP_DDC_GW_PARAM_REQ 0x750B
#define APP_DDC_DEVICE_INFO_REQ 0x750C
#define APP_DDC_SVC_DATA_REQ 0x750D
#define APP_DDC_SVC_REG_REQ 0x750E
#define APP_DDC_SVC_DEREG_REQ 0x750F
#define APP_DDC_SVC_ECHO_RSP 0x7510
#define APP_DDC_SVC_ECHO_REQ 0x7511
#define APP_DDC_SET_PARAM_REQ 0x7512
#define APP_DDC_GET_PARAM_REQ 0x7513

enum rrc_ddc_result_t : uint8_t { rrc_ddc_result_success = 0, rrc_ddc_result_fail = 1 };

// PDCP_DDC_DATA_IND: the SDU, DDC header first, is the block's data.
struct pdcp_ddc_data_ind_t {
    uint16_t rnti;
    uint8_t link;   // 0 master, 1 slave
    uint8_t rb_id;  // 1 and 2 on-demand bearers, from 3 the meter bearers
    uint16_t data_leng;
    uint16_t rsvd;
};

// PDCP_DDC_REPORT_CNF.
struct pdcp_ddc_report_cnf_t {
    uint16_t rnti;
    uint8_t eb_id;
    uint8_t msg_type;  // low byte of the data request's report type: its sequence index
    int8_t result;     // 0 delivered
    uint8_t svc_id;
    uint8_t rsvd[2];
};

// RRC_DDC_REG_IND: a device has registered its meters.
struct rrc_ddc_reg_ind_t {
    uint16_t rnti;
    uint8_t tier_depth;
    uint8_t svc_type;
    uint32_t equip_id;
    uint8_t num_of_meter;
    uint8_t vorel_attach;
    uint8_t rsvd[2];
    int8_t eb_id[DDC_MAX_METER];
    uint8_t rsvd2[2];
};

// RRC_DDC_DEREG_IND: the device is gone.
struct rrc_ddc_dereg_ind_t {
    uint16_t rnti;
    uint8_t num_of_meter;
    uint8_t rsvd1;
    int8_t eb_id[DDC_MAX_METER];
    uint8_t rsvd2[2];
};

// The records below come only from the device role of RRC.
struct meter_id_item_t {
    int8_t eb_id;
    uint8_t result;
    uint8_t rsvd[2];
};

// RRC_DDC_EST_CNF, in the block's data.
struct rrc_ddc_est_cnf_t {
    uint16_t rnti;
    uint8_t num_of_meter;
    uint8_t result;
    uint8_t tier_depth;
    uint8_t reason;
    uint8_t rsvd[2];
    uint32_t est_cnf_timeout;  // s
    meter_id_item_t list[DDC_MAX_METER];
};

struct rrc_ddc_release_ind_t {
    uint8_t rsvd[4];
};

struct rrc_ddc_meter_reg_cnf_t {
    uint8_t result;
    uint8_t num_of_meter;
    uint8_t rsvd[2];
    meter_id_item_t list[DDC_MAX_METER];
};
typedef rrc_ddc_meter_reg_cnf_t rrc_ddc_meter_dereg_cnf_t;

struct rrc_ddc_sysinfo_ind_t {
    uint8_t rach_mode;
    uint8_t preamble_trans_max;
    uint8_t rach_wait_fr_count;
    uint8_t tier_depth;
};

struct rrc_ddc_m6_ind_t {
    uint8_t tier_depth;
    uint8_t rsvd[2];
    uint8_t max_sr_count;
    uint16_t retx_count;
    uint16_t retx_timeout;
};

struct rrc_ddc_rsync_ind_t {
    uint8_t preamble_trans_max;
    uint8_t rach_mode;
    uint8_t dev_num;
    uint8_t rach_wait_fr_count;
};

struct rrc_ddc_end_device_ind_t {
    uint16_t rnti;
    uint8_t state;
    uint8_t vorel_attach;
    uint32_t equip_id;
};

struct rrc_ddc_wait_for_est_cnf_t {
    uint32_t timeout;  // ms
};
