// The RRC's message header: every message id the RRC receives (from the MAC, RLC, PDCP, DDC and
// its timers) and the parameter records of those messages and of the MAC's direct SPS query.
// The layers that send them compile against these one definitions; records keep their field
// order (they travel in parameter areas).
#pragma once

#include <stdint.h>

// ---------------------------------------------------------------------------------------------
// Message ids: source << 12 | destination << 8 | number.
// ---------------------------------------------------------------------------------------------

// MAC to RRC.
enum : uint16_t {
    MAC_RRC_COMMON_CONFIG_RSP = 0x1401,
    MAC_RRC_DEDICATED_CONFIG_RSP = 0x1402,
    MAC_RRC_SYNC_CNF = 0x1403,
    MAC_RRC_RACH_CNF = 0x1405,
    MAC_RRC_RELEASE_RSP = 0x1406,
    MAC_RRC_FRAME_INFO_IND = 0x1408,
    MAC_RRC_SUSPEND_RSP = 0x1409,
    MAC_RRC_RESUME_RSP = 0x140A,
    MAC_RRC_REPORT_IND = 0x140C,
    MAC_RRC_REESTABLISH_CNF = 0x140D,
    MAC_RRC_REESTABLISH_IND = 0x140E,
    MAC_RRC_SYSTEM_CONFIG_RSP = 0x1410,
    MAC_RRC_LINK_CONFIG_RSP = 0x1411,
    MAC_RRC_RELAY_MASTER_RSP = 0x1412,
    MAC_RRC_RSYNC_CNF = 0x1413,
    MAC_RRC_SIB_CNF = 0x1414,
    MAC_RRC_RLR_END_REQ = 0x1417,
    MAC_RRC_RLR_SR_REQ = 0x1418,
};

// RLC to RRC.
enum rlc_rrc_msg_id_t : uint16_t {
    RLC_RRC_CONFIG_RSP = 0x2401,
    RLC_RRC_RELEASE_RSP = 0x2402,
    RLC_RRC_RNTI_RELEASE_RSP = 0x2403,
    RLC_RRC_METER_INFO_RSP = 0x2404,
    RLC_RRC_METER_ADD_RSP = 0x2405,
    RLC_RRC_REPORT_CNF = 0x2406,
    RLC_RRC_REPORT_IND = 0x2407,
    RLC_RRC_PDU_IND = 0x2408,
    RLC_RRC_PARAM_RSP = 0x2409,
    RLC_RRC_METER_INFO_DEL_RSP = 0x240A,
    RLC_RRC_METER_DEL_RSP = 0x240B,
    RLC_RRC_SUSPEND_RSP = 0x240C,
    RLC_RRC_REESTABLISH_RSP = 0x240D,
    RLC_RRC_RESUME_RSP = 0x240E,
    RLC_RRC_REESTABLISH_CPLT = 0x240F,
};

// PDCP to RRC.
enum pdcp_rrc_msg_id_t : uint16_t {
    PDCP_RRC_CONFIG_RSP = 0x3401,
    PDCP_RRC_RNTI_RELEASE_RSP = 0x3403,
    PDCP_RRC_METER_INFO_RSP = 0x3404,
    PDCP_RRC_METER_ADD_RSP = 0x3405,
    PDCP_RRC_REPORT_IND = 0x3407,
    PDCP_RRC_PDU_IND = 0x3408,
    PDCP_RRC_SPS_RX_NOTIFY = 0x3409,
    PDCP_RRC_METER_INFO_DEL_RSP = 0x340A,
    PDCP_RRC_METER_DEL_RSP = 0x340B,
    PDCP_RRC_SUSPEND_RSP = 0x340C,
    PDCP_RRC_REESTABLISH_RSP = 0x340D,
    PDCP_RRC_RESUME_RSP = 0x340E,
};

// DDC to RRC.
enum ddc_rrc_msg_id_t : uint16_t {
    DDC_RRC_EST_REQ = 0x5401,
    DDC_RRC_RELEASE_REQ = 0x5404,
    DDC_RRC_REG_RSP = 0x5406,
    DDC_RRC_SPS_RX_NOTIFY = 0x5407,
};

// The RRC's timers (their expiries arrive with these ids). T300 to T311, the device's connection
// release, synchronisation, system information and the waits for a relayed child's messages
// are the device role's.
enum rrc_timer_id_t : uint16_t {
    RRC_TIMER_T300 = 0x6400,
    RRC_TIMER_T301 = 0x6401,
    RRC_TIMER_T302 = 0x6402,
    RRC_TIMER_T310 = 0x6403,
    RRC_TIMER_T311 = 0x6404,
    RRC_TIMER_T330 = 0x6405,
    RRC_TIMER_WF_M7 = 0x6408,
    RRC_TIMER_DEV_CONN_REL = 0x6409,
    RRC_TIMER_CONN_REL = 0x640A,
    RRC_TIMER_SYNC = 0x640D,
    RRC_TIMER_SHOW_MSG_POOL = 0x640E,
    RRC_TIMER_RE_ATTACH = 0x640F,
    RRC_TIMER_SIB = 0x6411,
    RRC_TIMER_WF_M8 = 0x6412,
    RRC_TIMER_T331 = 0x6413,
    RRC_TIMER_WF_M6 = 0x6414,
    RRC_TIMER_REL_CMD = 0x6416,
    RRC_TIMER_REL_CHAIN = 0x6417,
    RRC_TIMER_MAC_REEST = 0x6418,
    RRC_TIMER_DEREG_CMD = 0x6419,
};

// The RRC to itself: a re-read default connection configuration waits to be applied; a
// console command waits to run.
enum rrc_rrc_msg_id_t : uint16_t {
    RRC_RRC_APPLY_MSG6 = 0x44FE,
    // A console command checked on the shell's thread, run on gw_rrc.
    RRC_RRC_SHELL_CMD = 0x44FD,
};

// ---------------------------------------------------------------------------------------------
// Records of the messages the MAC sends to RRC.
// ---------------------------------------------------------------------------------------------

enum mac_rrc_result_t : uint8_t {
    mac_rrc_result_success = 0,
    mac_rrc_result_fail = 1,
};

enum mac_rrc_report_cause : uint8_t {
    In_Sync = 0,
    Out_Of_Sync = 1,
    Sr_Failure = 2,
    Cqi_Over = 3,
    Cqi_Ack_Over = 4,
    mac_rrc_report_cause_MAX = 5,
};

enum mac_rrc_reestablish_result_t : uint8_t {
    mac_rrc_reestablish_success = 0,
    mac_rrc_reestablish_retx_over = 1,
    mac_rrc_reestablish_reject = 2,
};

// The cause of a connection release: what the device is to do once it has it.
enum rrc_release_cmd_type : uint8_t {
    rrc_conn_release__none = 0,
    rrc_conn_release__reestablish = 1,
    rrc_conn_release__release = 2,
};

// MAC_RRC_SYSTEM_CONFIG_RSP, MAC_RRC_DEDICATED_CONFIG_RSP, MAC_RRC_RELEASE_RSP,
// MAC_RRC_SUSPEND_RSP, MAC_RRC_RESUME_RSP, MAC_RRC_COMMON_CONFIG_RSP, MAC_RRC_LINK_CONFIG_RSP.
struct mac_rrc_system_config_rsp_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t result;  // mac_rrc_result_t
};
struct mac_rrc_dedicated_config_rsp_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t result;
};
struct mac_rrc_release_rsp_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t result;
};
struct mac_rrc_suspend_rsp_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t result;
};
struct mac_rrc_resume_rsp_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t result;
};
struct mac_rrc_common_config_rsp_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t result;
};
struct mac_rrc_link_config_rsp_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t result;
};

// MAC_RRC_REPORT_IND.
struct mac_rrc_report_ind_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t cause;  // mac_rrc_report_cause
};

// MAC_RRC_FRAME_INFO_IND.
struct mac_rrc_frame_info_ind_t {
    uint16_t hf;
    uint16_t frame;
    uint16_t subframe;
    uint16_t reserved;
};

// MAC_RRC_REESTABLISH_IND (handed to RRC by a direct call).
struct mac_rrc_reestablish_ind_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t cause;
    uint32_t equip_id;
    uint8_t is_mac_ctxt_exist;
    uint8_t rsvd[3];
};

// MAC_RRC_REESTABLISH_CNF (device role).
struct mac_rrc_reestablish_cnf_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t result;  // mac_rrc_reestablish_result_t
};

// The records below come only from a device node's MAC (device role).

// MAC_RRC_SYNC_CNF; the block's data holds the received MIB.
struct mac_rrc_sync_cnf_t {
    uint8_t isRelay;
    uint8_t result;  // mac_rrc_result_t
    int8_t dl_snr;
    uint8_t det_num;
    struct {
        uint16_t dev_id;
        uint8_t frame;
        uint8_t rsvd;
    } dev[4];
};

// MAC_RRC_RACH_CNF.
struct mac_rrc_rach_cnf_t {
    uint8_t isRelay;
    uint8_t rach_type;
    uint8_t result;
    uint8_t dl_snr;
    uint16_t rnti;
    uint8_t rsvd[2];
};

// MAC_RRC_RSYNC_CNF; the block's first data byte is the relay MIB byte.
struct mac_rrc_rsync_cnf_t {
    uint8_t isRelay;
    uint8_t result;
    int8_t dl_snr;
    uint8_t det_num;
    int8_t main_snr;
    uint8_t rsvd[3];
    struct {
        uint16_t dev_id;
        uint8_t is_odd_frame;
        uint8_t ref_sig_pwr;
    } dev[8];
};

// MAC_RRC_SIB_CNF; the block's data holds the relay's system information.
struct mac_rrc_sib_cnf_t {
    uint16_t rach_target_rnti;
    int16_t dl_snr;
    uint8_t result;
    uint8_t rsvd[3];
};

// MAC_RRC_RLR_END_REQ.
struct mac_rrc_rlr_end_req_t {
    uint16_t rnti;
    uint8_t is_dl;
    uint8_t rsvd;
};

// MAC_RRC_RLR_SR_REQ.
struct mac_rrc_relay_sr_req_t {
    uint16_t rnti;
    uint8_t dl;
    uint8_t rsvd;
};

// The MAC's per-slot SPS query.
struct mac_rrc_get_sps_resource_req_t {
    uint16_t frame;
    uint8_t subframe;
    uint8_t slot;
};

// ---------------------------------------------------------------------------------------------
// Records of the messages RLC sends to RRC.
// ---------------------------------------------------------------------------------------------

enum rlc_rrc_result_t : uint8_t {
    rlc_rrc_result_success = 0,
    rlc_rrc_result_fail = 1,
};

enum rlc_rrc_report_type_t : uint8_t {
    rlc_rrc_report_type_max_retx_over = 1,
};

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_type;  // logical_channel_t
    uint16_t pdu_leng;
    uint16_t rsvd1;
} rlc_rrc_pdu_ind_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint32_t result;
} rlc_rrc_config_rsp_t;
typedef rlc_rrc_config_rsp_t rlc_rrc_release_rsp_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t result;
} rlc_rrc_link_rsp_t;

typedef rlc_rrc_link_rsp_t rlc_rrc_rnti_release_rsp_t;
typedef rlc_rrc_link_rsp_t rlc_rrc_meter_info_rsp_t;
typedef rlc_rrc_link_rsp_t rlc_rrc_meter_info_del_rsp_t;
typedef rlc_rrc_link_rsp_t rlc_rrc_suspend_rsp_t;
typedef rlc_rrc_link_rsp_t rlc_rrc_reestablish_rsp_t;
typedef rlc_rrc_link_rsp_t rlc_rrc_resume_rsp_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint8_t result;
    uint8_t rsvd[3];
} rlc_rrc_meter_rsp_t;

typedef rlc_rrc_meter_rsp_t rlc_rrc_meter_add_rsp_t;
typedef rlc_rrc_meter_rsp_t rlc_rrc_meter_del_rsp_t;

typedef struct {
    uint16_t rnti;
    uint8_t result;
    uint8_t rsvd;
} rlc_rrc_param_rsp_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint8_t msg_type;  // low byte of the PDU's report_msg_type
    int8_t result;     // 0 delivered, 1 not delivered
    uint8_t rsvd[2];
} rlc_rrc_report_cnf_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint8_t msg_type;  // rlc_rrc_report_type_t
    uint8_t rsvd[3];
} rlc_rrc_report_ind_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t rsvd2;
} rlc_rrc_reestablish_cplt_t;

// ---------------------------------------------------------------------------------------------
// Records of the messages PDCP sends to RRC.
// ---------------------------------------------------------------------------------------------

// PDCP_RRC_CONFIG_RSP, PDCP_RRC_METER_ADD_RSP, PDCP_RRC_METER_DEL_RSP.
typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint32_t result;
} pdcp_rrc_lc_rsp_t;
typedef pdcp_rrc_lc_rsp_t pdcp_rrc_config_rsp_t;
typedef pdcp_rrc_lc_rsp_t pdcp_rrc_meter_add_rsp_t;
typedef pdcp_rrc_lc_rsp_t pdcp_rrc_meter_del_rsp_t;

// The answers for one device link.
typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t result;
} pdcp_rrc_link_rsp_t;
typedef pdcp_rrc_link_rsp_t pdcp_rrc_rnti_release_rsp_t;
typedef pdcp_rrc_link_rsp_t pdcp_rrc_meter_info_rsp_t;
typedef pdcp_rrc_link_rsp_t pdcp_rrc_meter_info_del_rsp_t;
typedef pdcp_rrc_link_rsp_t pdcp_rrc_suspend_rsp_t;
typedef pdcp_rrc_link_rsp_t pdcp_rrc_reestablish_rsp_t;
typedef pdcp_rrc_link_rsp_t pdcp_rrc_resume_rsp_t;

// PDCP_RRC_PDU_IND; the received dedicated-channel RRC message is the block's data.
typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint32_t pdu_leng;
} pdcp_rrc_pdu_ind_t;

// PDCP_RRC_SPS_RX_NOTIFY.
typedef struct {
    uint16_t rnti;
    uint8_t eb_id;
    uint8_t sps_sn;
} pdcp_rrc_sps_rx_notify_t;

// ---------------------------------------------------------------------------------------------
// Records of the messages DDC sends to RRC.
// ---------------------------------------------------------------------------------------------

enum est_req_vorel_attach_t : uint8_t {
    attach_type__app = 0,
    attach_type__vorel = 1,
};

// DDC_RRC_EST_REQ (device role).
typedef struct {
    uint32_t equip_id;
    uint8_t svc_type;
    uint8_t num_of_meter;
    uint8_t is_vorel_attach;  // est_req_vorel_attach_t
    uint8_t rsvd;
} ddc_rrc_est_req_t;

// DDC_RRC_RELEASE_REQ.
typedef struct {
    uint16_t rnti;
    uint8_t rsvd[2];
} ddc_rrc_release_req_t;

// DDC_RRC_REG_RSP.
typedef struct {
    uint16_t rnti;
    uint8_t rsvd[2];
} ddc_rrc_reg_rsp_t;

// DDC_RRC_SPS_RX_NOTIFY.
typedef struct {
    uint16_t rnti;
    uint8_t eb_id;
    uint8_t sps_sn;
} ddc_rrc_sps_rx_notify_t;
