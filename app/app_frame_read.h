// Readers of the commands DDC sends to app that the link's shared frame header has no reader
// for. Pure functions over a payload: 0 and the record filled, or the payload length the
// command wants (the payload is then not read further).
#pragma once

#include <stdint.h>

#include "ddc_frame.h"

// The non-IP data commands, which only app and its peers define.
#define GWAPP_NAS_DATA_IND 0x8D
#define GWAPP_NAS_DATA_REQ 0x8E

#define APP_SVC_REG_RSP_FIXED_LEN 12
#define APP_SVC_REG_DEVICE_LEN 8

struct app_svc_reg_rsp_t {
    uint8_t svc_id;
    uint8_t result;
    uint8_t device_identifier_type;
    uint16_t num_of_device;
    uint32_t vorel_boot_time;
    const uint8_t* list;  // num_of_device entries of 8 bytes
};

// The payload must be exactly the fixed part and its list.
inline uint32_t app_read_svc_reg_rsp(const uint8_t* p, uint32_t len, app_svc_reg_rsp_t* r) {
    if (len < APP_SVC_REG_RSP_FIXED_LEN)
        return APP_SVC_REG_RSP_FIXED_LEN;
    r->svc_id = p[0];
    r->result = p[1];
    r->device_identifier_type = p[2];
    r->num_of_device = ddc_get_u16(p + 6);
    r->vorel_boot_time = ddc_get_u32(p + 8);
    r->list = p + APP_SVC_REG_RSP_FIXED_LEN;
    const uint32_t want = APP_SVC_REG_RSP_FIXED_LEN +
                          APP_SVC_REG_DEVICE_LEN * static_cast<uint32_t>(r->num_of_device);
    return len == want ? 0 : want;
}

struct app_device_info_rsp_t {
    uint8_t svc_id;
    uint8_t result;
    uint32_t device_id;
    uint32_t vorel_id;
    uint32_t equip_id;
};

inline uint32_t app_read_device_info_rsp(const uint8_t* p, uint32_t len, app_device_info_rsp_t* r) {
    if (len < 16)
        return 16;
    r->svc_id = p[0];
    r->result = p[1];
    r->device_id = ddc_get_u32(p + 4);
    r->vorel_id = ddc_get_u32(p + 8);
    r->equip_id = ddc_get_u32(p + 12);
    return 0;
}

inline uint32_t app_read_dereg_ind(const uint8_t* p, uint32_t len, uint32_t* device_id) {
    if (len < 4)
        return 4;
    *device_id = ddc_get_u32(p);
    return 0;
}

struct app_report_ind_t {
    uint32_t device_id;
    uint8_t report_type;
    uint32_t value;
};

inline uint32_t app_read_report_ind(const uint8_t* p, uint32_t len, app_report_ind_t* r) {
    if (len < 12)
        return 12;
    r->device_id = ddc_get_u32(p);
    r->report_type = p[7];
    r->value = ddc_get_u32(p + 8);
    return 0;
}

struct app_get_param_rsp_t {
    uint32_t device_id;
    uint8_t result;
    uint8_t num_of_param;
    const uint8_t* ids;      // num_of_param big-endian u16
    const uint8_t* results;  // num_of_param u8
    const uint8_t* values;   // num_of_param big-endian u32
};

inline uint32_t app_read_get_param_rsp(const uint8_t* p, uint32_t len, app_get_param_rsp_t* r) {
    if (len < 8)
        return 8;
    r->device_id = ddc_get_u32(p);
    r->result = p[6];
    r->num_of_param = p[7];
    const uint32_t n = r->num_of_param;
    r->ids = p + 8;
    r->results = r->ids + ddc_pad4(2 * n);
    r->values = r->results + ddc_pad4(n);
    const uint32_t want = 8 + ddc_pad4(2 * n) + ddc_pad4(n) + 4 * n;
    return len < want ? want : 0;
}
