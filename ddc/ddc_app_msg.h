// The application messages (source 7) that the socket task builds from the frames of app and the
// service applications: their records, in the parameter area of the message; data travels in
// the block's data buffer behind data_offset bytes of headroom. Multi-byte fields are in host
// order; addresses are host-order IPv4 addresses, ports host-order.
#pragma once

#include <stdint.h>

#include "vorel_types.h"

#define DDC_APP_DATA_OFFSET 4
// Downlink data longer than this arrives without its bytes (and is refused).
#define DDC_APP_DATA_MAX 2048
#define DDC_APP_PARAM_LIST_NUM 256

struct app_ddc_data_req_t {
    uint32_t device_id;
    uint8_t is_sps;
    int8_t meter_eb_id;
    uint8_t rsvd[2];
    uint8_t seq_index;
    uint8_t data_offset;
    uint16_t data_leng;
    void (*cbResp)(uint8_t result);
};

// peer_ip:peer_port: the sender, which must be the registered service application.
struct socket_ddc_svc_data_req_t {
    uint32_t device_id;
    uint8_t svc_id;
    uint8_t seq_index;
    uint8_t rsvd_1[2];
    uint8_t rsvd;
    uint8_t data_offset;
    uint16_t data_leng;
    uint32_t peer_ip;
    uint16_t peer_port;
};

// APP_DDC_REG_RSP, APP_DDC_DEREG_RSP, APP_DDC_RELEASE_REQ.
struct app_ddc_reg_rsp_t {
    uint32_t device_id;
};
typedef app_ddc_reg_rsp_t app_ddc_dereg_rsp_t;
typedef app_ddc_reg_rsp_t app_ddc_release_req_t;

struct app_ddc_ca_setup_rsp_t {
    uint16_t seq_index;
    uint8_t device_identifier_type;
    uint8_t rsvd;
    uint32_t app_boot_time;
};

struct app_ddc_echo_rsp_t {
    uint16_t seq_index;
    uint8_t rsvd[2];
    uint32_t app_boot_time;
};

// peer_ip:peer_port: the sender, which must be the registered service application.
struct app_ddc_svc_echo_rsp_t {
    uint8_t svc_id;
    uint8_t rsvd;
    uint16_t seq_index;
    uint32_t app_boot_time;
    uint32_t peer_ip;
    uint16_t peer_port;
};

struct socket_ddc_svc_echo_req_t {
    uint8_t svc_id;
    uint8_t rsvd;
    uint16_t seq_index;
    uint32_t app_boot_time;  // the requester's boot time
    uint32_t peer_ip;
    uint16_t peer_port;
};

struct app_ddc_gw_param_req_t {
    uint32_t device_id;
    uint8_t rsvd[3];
    uint8_t param_num;
    uint16_t param_list[DDC_APP_PARAM_LIST_NUM];
    uint32_t peer_ip;
    uint16_t peer_port;
};

struct socket_ddc_device_info_req_t {
    uint32_t device_id;
    uint8_t svc_id;
    uint8_t rsvd[3];
    uint32_t peer_ip;
    uint16_t peer_port;
    uint16_t rsvd_1;
};

// APP_DDC_SVC_REG_REQ, APP_DDC_SVC_DEREG_REQ.
struct socket_ddc_svc_reg_req_t {
    uint8_t svc_id;
    uint8_t rsvd[3];
    uint32_t peer_ip;
    uint16_t peer_port;
    uint16_t rsvd_1;
};
typedef socket_ddc_svc_reg_req_t socket_ddc_svc_dereg_req_t;

// The stack API's establishment request (APP_DDC_EST_REQ, not routed in the gateway).
struct app_ddc_est_req_t {
    uint32_t equip_id;
    uint8_t svc_type;  // ddc_service_type_t
    uint8_t num_of_meter;
    uint8_t rsvd[2];
    vorel_cb_reg_cnf_t cbRegCnf;
    vorel_cb_data_cnf_t cbDataCnf;
    vorel_cb_data_ind_t cbDataInd;
    vorel_cb_reg_cnf_t cbDeregCnf;
    vorel_cb_ind_t cbStopInd;
    vorel_cb_ind_t cbDisconnectInd;
    vorel_cb_resp_t cbResp;
};

// The stack API's parameter query (APP_DDC_GET_PARAM_REQ, not routed in the gateway).
struct app_ddc_get_req_t {
    uint8_t type;  // vorel_set_param_t
    uint8_t rsvd[3];
    vorel_cb_get_rsp_t cbGetRsp;
    vorel_cb_resp_t cbResp;
};

// The stack API's parameter setting (APP_DDC_SET_PARAM_REQ, not routed in the gateway); the
// value's len bytes are the block's data.
struct app_ddc_set_req_t {
    uint8_t type;  // vorel_set_param_t
    uint8_t rsvd[3];
    int len;
    vorel_cb_resp_t cbResp;
};
