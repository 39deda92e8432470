// DDC's enumerations, the registration-table entry, the result codes it hands the application
// side and the test-data payload that applications and devices exchange behind the DDC header.
#pragma once

#include <stdint.h>

// The result codes DDC returns are the stack API's (vorel_error_t).
#include "vorel_types.h"

// The payloads behind the DDC header.
#include "app_payload_msg.h"

#define DDC_RNTI_REG_NUM 1024
#define DDC_EQUIP_NUM 1024
#define DDC_METER_EB_ID_MIN 3
#define DDC_METER_EB_ID_MAX 32
#define DDC_NO_RNTI 0xFFFF

enum ddc_state_t : uint8_t { ST_DDC_IDLE = 0, ST_DDC_EST = 1, ST_DDC_RE_EST = 2 };

enum ddc_service_type_t : uint8_t { SVC_TYPE__AMI = 0, SVC_TYPE__IOT = 1 };

enum ddc_last_action_t : uint8_t {
    LAST_ACT__EST_CNF = 0,
    LAST_ACT__REG_CNF = 1,
    LAST_ACT__DEREG_CNF = 2,
    LAST_ACT__DEREG_RSP = 3,
    LAST_ACT__STOP_IND = 4,
};

enum t3410_reason_t : uint8_t {
    t3410_reason__mib_ind = 0,
    t3410_reason__rsync_ind = 1,
    t3410_reason__re_sync_ind = 2,
    t3410_reason__est_cnf = 3,
    t3410_reason__m6_ind = 4,
};

enum ddc_rnti_reg_state_t : uint8_t {
    REG_STATE__NONE = 0,
    REG_STATE__REG_TRIG = 1,
    REG_STATE__REG_CPLT = 2,
    REG_STATE__DEREG_TRIG = 3,
    REG_STATE__MAX = 4,
};

enum ddc_equip_state_t : uint8_t {
    EQUIP_STATE__NONE = 0,
    EQUIP_STATE__REG = 1,
    EQUIP_STATE__MAX = 2
};

enum app_vorel_device_identifier_t : uint8_t {
    app_vorel_device_identifier__vorel_id = 0,
    app_vorel_device_identifier__equip_id = 1,
};
// The naming of a frame's receiver that is not a service application: the one the master's CA
// set-up answer fixed (Ddc's device_identifier_type).
#define DDC_NAMING_OF_LINK 0xFF

// One entry of the device registration table; in use while state is not NONE.
struct ddc_rnti_reg_info_t {
    uint16_t rnti;
    uint8_t state;  // ddc_rnti_reg_state_t
    uint8_t tier_depth;
    uint32_t equip_id;
    uint8_t num_of_meter;
    uint8_t rsvd[3];
    uint8_t drb_eb_sn[2];
    uint8_t expect_data_seq_index;
    uint8_t prev_data_seq_index;
    uint32_t on_demand_eb_tx_cnt[2];
    uint32_t data_ind_cnt;
    uint32_t data_req_cnt;
    uint32_t data_cnf_cnt;
    // Whether the master application was sent this registration's REG_IND on its present
    // connection: its end is then announced to it too, completed or not.
    uint8_t reg_ind_to_app;
};
