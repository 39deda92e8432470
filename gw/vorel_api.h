/* The stack API: an application inside the gateway program uses the stack through these
 * functions instead of the UDP link. Each logs its call in DDC's print block and hands the
 * request to DDC's application side; results come back through the callbacks. */
#ifndef VOREL_API_H
#define VOREL_API_H

#include <stdint.h>

#include "vorel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the stack (first call); any later call answers VOREL_E_VORELRUNNING. */
uint8_t VorelMain(uint8_t service_type);
/* The factory values of the device parameters, written back (the equipment id kept). */
void VorelResetFactoryFlash(void);

/* A device session with num_of_meter meters. */
void VorelStartRequest(uint32_t equip_id, uint8_t svc_type, uint8_t num_of_meter,
                       vorel_cb_reg_cnf_t cbRegCnf, vorel_cb_data_cnf_t cbDataCnf,
                       vorel_cb_data_ind_t cbDataInd, vorel_cb_reg_cnf_t cbDeregCnf,
                       vorel_cb_ind_t cbStopInd, vorel_cb_ind_t cbDisconnectInd,
                       vorel_cb_resp_t cbResp);
/* len bytes of data to the first device whose registration is complete (cbResp unused). A
 * null data with a non-zero len is refused. */
void VorelDataRequest(uint8_t is_sps, int8_t meter_eb_id, uint8_t seq_idx, uint16_t len,
                      const uint8_t* data, vorel_cb_data_resp_t cbResp);
/* Logged only: no request is made and no callback is ever called. */
void VorelServiceRegisterRequest(uint8_t svc_id, vorel_svc_cb_reg_cnf_t cbRegCnf,
                                 vorel_svc_cb_data_cnf_t cbDataCnf, vorel_cb_data_ind_t cbDataInd,
                                 vorel_cb_ind_t cbDisconnectInd, vorel_cb_resp_t cbResp);
/* data_leng bytes of service data to the first device whose registration is complete (cbResp
 * unused). A null data with a non-zero data_leng is refused. */
void VorelServiceDataRequest(uint8_t svc_id, uint8_t seq_idx, uint16_t data_leng,
                             const uint8_t* data, vorel_cb_data_resp_t cbResp);
/* type: a vorel_set_param_t. */
void VorelGetParamRequest(uint8_t type, vorel_cb_get_rsp_t cbGetRsp, vorel_cb_resp_t cbResp);
/* val: len bytes of the value. */
void VorelSetParamRequest(uint8_t type, const uint8_t* val, int len, vorel_cb_resp_t cbResp);

#ifdef __cplusplus
}
#endif

#endif /* VOREL_API_H */
