// The non-IP data delivery (NIDD) messages that devices and app exchange as NAS data: byte 0 is
// the message id, numbers big-endian. Pure readers and writers over bytes.
#pragma once

#include <stdint.h>

enum nidd_msg_id_t : uint8_t {
    NIDD_SESS_CREATE_REQ = 1,
    NIDD_SESS_CREATE_ANSWER = 2,
    NIDD_GET_DEV_SESS_INFO_REQ = 3,
    NIDD_GET_DEV_SESS_INFO_RSP = 4,
};

#define NIDD_SESS_CREATE_REQ_LEN 8
#define NIDD_SESS_INFO_LEN 20
#define NIDD_GET_DEV_SESS_INFO_REQ_LEN 4

// Message 1: a device asks for its session.
struct nidd_sess_create_req_t {
    uint8_t message_id;
    uint32_t equip_id;
};

// Message 2: the session app gives a device (addresses and ports in host order).
struct nidd_sess_create_answer_t {
    uint8_t message_id;
    uint32_t equip_id;
    uint32_t src_ip;  // the device's address and port
    uint16_t src_port;
    uint32_t dst_ip;  // the application server's
    uint16_t dst_port;
};

// Message 3: app asks a device for the session it holds.
struct nidd_get_dev_sess_info_req_t {
    uint8_t message_id;
};

// Message 4: the session the device holds, laid out as message 2.
using nidd_get_dev_sess_info_rsp_t = nidd_sess_create_answer_t;

// Message 1: 0 and *m, or the length it wants (nothing read).
uint32_t nidd_read_sess_create_req(const uint8_t* p, uint32_t len, nidd_sess_create_req_t* m);
// Messages 2 and 4: 0 and *s, or the length they want (nothing read).
uint32_t nidd_read_sess_info(const uint8_t* p, uint32_t len, nidd_sess_create_answer_t* s);
// Message 2 or 4 (s.message_id) into out (20 bytes): 20.
uint32_t nidd_write_sess_info(const nidd_sess_create_answer_t& s, uint8_t* out);
// Message 3 into out (4 bytes): 4.
uint32_t nidd_write_get_dev_sess_info_req(const nidd_get_dev_sess_info_req_t& m, uint8_t* out);
