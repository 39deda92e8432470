/* The types of the stack API (vorel_api.h) that DDC's application side returns: the result
 * codes, the parameter types, the meter items and the callbacks an in-process application
 * registers. Plain C, so that an application written in C can include the API. */
#ifndef VOREL_TYPES_H
#define VOREL_TYPES_H

#include <stdint.h>

/* Result codes; get_vorel_error_type prints their names (22 has none: "unknown"). */
typedef enum vorel_error_t {
    VOREL_E_SUCCESS = 0,
    VOREL_E_CONNECTED = 1,
    VOREL_E_CONNECTIONPROCESSING = 2,
    VOREL_E_INVLDNUMOFMETER = 3,
    VOREL_E_INVLDMETEREBID = 4,
    VOREL_E_INVLDCALLBACK = 5,
    VOREL_E_NOTCONNECTED = 6,
    VOREL_E_REGPROCESSING = 7,
    VOREL_E_DEREGPROCESSING = 8,
    VOREL_E_INVLDSEQINDEX = 9,
    VOREL_E_SEQINDEXDUPLICATE = 10,
    VOREL_E_UNKNOWNPARAMTYPE = 11,
    VOREL_E_BUFISFULL = 12,
    VOREL_E_SPSSNDNOTCPLT = 13,
    VOREL_E_DISCONNECTED = 14,
    VOREL_E_CAPACITYOVER = 15,
    VOREL_E_DATALENOVER = 16,
    VOREL_E_INVALIDPARAMVAL = 17,
    VOREL_E_PARAMVALLENERR = 18,
    VOREL_E_IOTNOTNEEDMETER = 19,
    VOREL_E_DEVICEIDINVALID = 20,
    VOREL_E_DISCARDTIMEOUT = 21,
    VOREL_E_VORELRUNNING = 22,
    VOREL_E_MAX = 23
} vorel_error_t;

typedef enum vorel_result_t { vorel_success = 0, vorel_fail = 1 } vorel_result_t;

/* The parameter types of the parameter requests. */
typedef enum vorel_set_param_t {
    VOREL_PARAM__GATEWAY = 1,
    VOREL_PARAM__BAND = 2,
    VOREL_PARAM__CHANNEL_INDEX = 3,
    VOREL_PARAM__CHANNEL_NUM = 4,
    VOREL_PARAM__AUTO_SYNC = 5,
    VOREL_PARAM__TIER = 6,
    VOREL_PARAM__CONN_STATUS = 128,
    VOREL_PARAM__CONN_GATEWAY_DEV = 129,
    VOREL_PARAM__CONN_TIER = 130,
    VOREL_PARAM__DL_BLER = 161,
    VOREL_PARAM__UL_BLER = 162,
    VOREL_PARAM__DL_SNR = 163,
    VOREL_PARAM__rsvd_1 = 164,
    VOREL_PARAM__DL_MCS = 165,
    VOREL_PARAM__UL_MCS = 166,
    VOREL_PARAM__DL_ARQ_FNB = 167,
    VOREL_PARAM__UL_ARQ_FNB = 168,
    VOREL_PARAM__DL_ARQ_SNB = 169,
    VOREL_PARAM__UL_ARQ_SNB = 170,
    VOREL_PARAM__UL_PHR = 171,
    VOREL_PARAM__DL_RSSI = 172,
    VOREL_PARAM__NOISE = 173,
    VOREL_PARAM__DL_RETX_NB = 174,
    VOREL_PARAM__UL_RETX_NB = 175,
    VOREL_PARAM__DL_TX_NB = 176,
    VOREL_PARAM__UL_TX_NB = 177,
    VOREL_PARAM__VOREL_INFO = 255,
    VOREL_PARAM__MAX = 256
} vorel_set_param_t;

/* One meter's bearer id and its registration or deregistration result (0 success). */
typedef struct vorel_meter_eb_id_item_t {
    int8_t eb_id;
    uint8_t result;
} vorel_meter_eb_id_item_t;

/* A named parameter value returned by a parameter request. */
typedef struct vorel_parameter_info_t {
    char name[128];
    int32_t data;
} vorel_parameter_info_t;

/* Callbacks of a device session (VorelStartRequest) and of the requests. */
typedef void (*vorel_cb_reg_cnf_t)(uint8_t result, uint8_t num_of_meter,
                                   vorel_meter_eb_id_item_t* items);
typedef void (*vorel_cb_data_cnf_t)(uint8_t is_sps, int8_t meter_eb_id, uint8_t seq_idx,
                                    uint8_t result);
typedef void (*vorel_cb_data_ind_t)(uint8_t* data, uint16_t len);
typedef void (*vorel_cb_ind_t)(void);
typedef void (*vorel_cb_get_rsp_t)(uint8_t type, uint8_t result, vorel_parameter_info_t* info);
typedef void (*vorel_cb_resp_t)(uint8_t result);
typedef void (*vorel_cb_data_resp_t)(uint8_t seq_idx, uint8_t result);

/* Callbacks of a service registration (VorelServiceRegisterRequest). */
typedef void (*vorel_svc_cb_reg_cnf_t)(void);
typedef void (*vorel_svc_cb_data_cnf_t)(uint8_t seq_idx, uint8_t result);

#endif /* VOREL_TYPES_H */
