// The callbacks an in-process application registers through the stack API, kept by the DDC
// task and, per service, by the in-process service objects.
#pragma once

#include <stdint.h>

// One meter's bearer id and its registration or deregistration result (0 success).
struct vorel_meter_eb_id_item_t {
    int8_t eb_id;
    uint8_t result;
};

struct vorel_parameter_info_t {
    char name[128];
    int32_t data;
};

typedef void (*ddc_cb_reg_cnf_t)(uint8_t result, uint8_t num_of_meter,
                                 vorel_meter_eb_id_item_t* items);
typedef void (*ddc_cb_data_cnf_t)(uint8_t is_sps, int8_t meter_eb_id, uint8_t seq_idx,
                                  uint8_t result);
typedef void (*ddc_cb_data_ind_t)(uint8_t* data, uint16_t len);
typedef void (*ddc_cb_ind_t)(void);
typedef void (*ddc_cb_param_rsp_t)(uint8_t type, uint8_t result, vorel_parameter_info_t* info);

// A service object's callbacks.
typedef void (*ddc_svc_cb_reg_cnf_t)(void);
typedef void (*ddc_svc_cb_data_cnf_t)(uint8_t seq_idx, uint8_t result);
