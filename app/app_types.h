// app's records: the device table entry, the messages the socket task puts to the App task and
// the timer ids.
#pragma once

#include <stdint.h>
#include <stdio.h>

// The payloads devices and applications exchange (app_msg_id_t and the test-data header).
#include "app_payload_msg.h"

#define APP_MAX_RNTI_REG_INFO 1024

enum ddc_rnti_reg_state_t : uint8_t {
    REG_STATE__NONE = 0,
    REG_STATE__REG_TRIG = 1,
    REG_STATE__REG_CPLT = 2,
    REG_STATE__DEREG_TRIG = 3,
};

enum app_vorel_device_identifier_t : uint8_t {
    app_vorel_device_identifier__vorel_id = 0,
    app_vorel_device_identifier__equip_id = 1,
};

enum app_vorel_result_t : uint8_t {
    app_vorel_result__success = 0,
    app_vorel_result__fail = 1,
};

#define APP_DUMMY_HDR_LEN 16
#define APP_LOG_HDR_LEN 8
#define APP_GET_PARAM_NUM 18

typedef struct {
    uint32_t rnti;
    uint8_t state;
    uint8_t tier_depth;
    uint8_t rsvd_1[2];
    uint32_t equip_id;
    uint32_t ip_addr;
    uint16_t port;
    uint16_t rsvd_2;
    uint8_t data_req_seq_idx;
    uint8_t rsvd_3;
    uint8_t expect_data_seq_index;
    uint8_t prev_data_seq_index;
    uint32_t on_demand_eb_tx_cnt;
    uint32_t data_ind_cnt;
    uint32_t data_req_cnt;
    uint32_t data_cnf_cnt;
    uint32_t icmp_req_cnt;
    uint32_t icmp_reply_cnt;
    uint32_t udp_snd_cnt;
    uint32_t udp_rcv_cnt;
    FILE* fp;
} app_rnti_reg_info_t;

// Message ids: the top 4 bits name the source.
#define APP_SRC_SOCKET 0xD
#define APP_SRC_TUNTAP 0xE
#define APP_SRC_TIMER 0xB

enum socket_app_msg_id_t : uint16_t {
    SOCKET_APP_CA_SETUP_REQ = 0xDC01,
    SOCKET_APP_ECHO_REQ = 0xDC02,
    SOCKET_APP_REG_IND = 0xDC03,
    SOCKET_APP_DEREG_IND = 0xDC04,
    SOCKET_APP_DEVICE_INFO_RSP = 0xDC05,
    SOCKET_APP_DATA_IND = 0xDC06,
    SOCKET_APP_DATA_CNF = 0xDC07,
    SOCKET_APP_SVC_REG_RSP = 0xDC08,
    SOCKET_APP_SVC_ECHO_REQ = 0xDC09,
    SOCKET_APP_SVC_ECHO_RSP = 0xDC0A,
    SOCKET_APP_NAS_DATA_IND = 0xDC0B,
};

// Records of the messages above, in the block's parameter area; numbers in host order.
typedef struct {
    uint16_t seq_index;
    uint8_t device_identifier_type;
    uint8_t rsvd;
    uint32_t vorel_boot_time;
    uint32_t peer_ip;
    uint16_t peer_port;
    uint16_t rsvd_2;
} socket_app_ca_setup_req_t;

typedef struct {
    uint16_t seq_index;
    uint8_t rsvd[2];
    uint32_t vorel_boot_time;
    uint32_t peer_ip;
    uint16_t peer_port;
    uint16_t rsvd_2;
} socket_app_echo_req_t;

typedef struct {
    uint8_t svc_id;
    uint8_t rsvd;
    uint16_t seq_index;
    uint32_t vorel_boot_time;
    uint32_t peer_ip;
    uint16_t peer_port;
    uint16_t rsvd_2;
} socket_app_svc_echo_req_t;
typedef socket_app_svc_echo_req_t socket_app_svc_echo_rsp_t;

typedef struct {
    uint32_t device_id;
    uint8_t svc_type;
    uint8_t tier_depth;
    uint8_t rsvd[2];
    uint32_t peer_ip;
    uint16_t peer_port;
    uint16_t rsvd_2;
} socket_app_reg_ind_t;

typedef struct {
    uint8_t svc_id;
    uint8_t result;
    uint8_t rsvd[2];
    uint32_t device_id;
    uint32_t vorel_id;
    uint32_t equip_id;
} socket_app_device_info_rsp_t;

typedef struct {
    uint32_t device_id;
    uint32_t peer_ip;
    uint16_t peer_port;
    uint16_t rsvd;
} socket_app_dereg_ind_t;

typedef struct {
    uint32_t device_id;
    uint8_t rsvd[2];
    uint16_t data_leng;
    uint32_t peer_ip;
    uint16_t peer_port;
    uint16_t rsvd_2;
} socket_app_data_ind_t;

typedef struct {
    uint32_t device_id;
    uint8_t seq_index;
    uint8_t result;
    uint8_t rsvd[2];
    uint32_t peer_ip;
    uint16_t peer_port;
    uint16_t rsvd_2;
} socket_app_data_cnf_t;

typedef struct {
    uint8_t svc_id;
    uint8_t result;
    uint8_t device_identifier_type;
    uint8_t rsvd;
    uint16_t rsvd_2;
    uint16_t num_of_device;
    uint32_t vorel_boot_time;
    uint32_t peer_ip;
    uint16_t peer_port;
    uint16_t rsvd_3;
} socket_app_svc_reg_rsp_t;

typedef struct {
    uint32_t device_id;
    uint8_t tier_depth;
    uint8_t rsvd[3];
} svc_reg_device_list_t;

// The TAP reader's frames (source 0xE).
enum tuntap_app_msg_id_t : uint16_t {
    TUNTAP_APP_ETH_PACKET_REQ = 0xEC01,
};

// The block's data holds the frame as read and a 0 byte behind it.
typedef struct {
    uint16_t data_leng;
    uint8_t rsvd[2];
} tuntap_app_eth_packet_req_t;

// App timers.
enum app_timer_id_t : uint32_t {
    T_DEVICE_RELEASE_ID = 0xBCF8,
    T_GET_PARAM_ID = 0xBCF9,
    T_SVC_ECHO_ID = 0xBCFA,
    T_WAIT_SVC_REG_RSP_ID = 0xBCFB,
    T_SVC_REG_REQ_ID = 0xBCFC,
    T_RETURN_DATA_ID = 0xBCFD,
    T_DATA_ID = 0xBCFE,
};

// Test traffic asked for at the console ("sad", "tad", "ad"): the shell thread puts the request
// to the App task, and the "app" thread alone starts, sends and stops it (source 0xB, handled
// with the App timers).
enum app_test_req_id_t : uint32_t {
    APP_TEST_DATA_REQ = 0xBC01,     // "sad": start test-data cycles
    APP_TEST_STOP_REQ = 0xBC02,     // "tad": stop the cycles, the returns and what "ad" sends
    APP_TEST_RETURN_REQ = 0xBC03,   // "ad": test data asking for its return
    APP_TEST_RETURN_STEP = 0xBC04,  // the next step of what "ad" sends
};

typedef struct {
    uint32_t rnti;
    uint32_t num;      // "sad": cycles; "ad": payloads
    uint32_t len;      // payload length, header included
    uint32_t timeout;  // "sad": period in ms
    uint32_t repeat;   // "sad": payloads per cycle
    uint32_t return_ms;
    uint32_t max_send;
} app_test_req_t;

// At most this many payloads per test-data cycle, and per "ad" command.
#define APP_MAX_TEST_REPEAT 100
#define APP_MAX_TEST_RETURN_NUM 1000
// "ad" sends this many payloads at a time, then lets the App task take its other messages.
#define APP_TEST_RETURN_STEP_NUM 16

#define T_SVC_ECHO_TIMEOUT 5000
#define T_WAIT_SVC_REG_RSP_TIMEOUT 10000
#define T_SVC_REG_REQ_START_TIMEOUT 2000
#define T_SVC_REG_REQ_RESTART_TIMEOUT 12000
// Service echoes left unanswered after which the application registers with DDC again.
#define APP_SVC_ECHO_UNANSWERED_MAX 3
// Devices asked again for their information at one echo, at most.
#define APP_DEVICE_INFO_ASK_MAX 16
