// The callbacks an in-process application registers through the stack API, kept by the DDC
// task and, per service, by the in-process service objects.
#pragma once

#include <stdint.h>

#include "vorel_types.h"

typedef vorel_cb_reg_cnf_t ddc_cb_reg_cnf_t;
typedef vorel_cb_data_cnf_t ddc_cb_data_cnf_t;
typedef vorel_cb_data_ind_t ddc_cb_data_ind_t;
typedef vorel_cb_ind_t ddc_cb_ind_t;
typedef vorel_cb_get_rsp_t ddc_cb_param_rsp_t;

// A service object's callbacks.
typedef vorel_svc_cb_reg_cnf_t ddc_svc_cb_reg_cnf_t;
typedef vorel_svc_cb_data_cnf_t ddc_svc_cb_data_cnf_t;
