// The stack API's functions: each logs its call in DDC's print block and hands its arguments to
// DDC's application side. They run in the caller's thread.
#include "vorel_api.h"

#include "ddc_app.h"
#include "ddc_print.h"
#include "ddc_task.h"

// Bold green for the log lines; each text that opens with it closes with DDC_COLOR_END, so the
// colour does not run on into later output.
#define VOREL_API_GREEN "\033[1;32m"

namespace {

// A callback pointer as the "0x%x" of the log (32 bits on the board).
template <typename F>
unsigned pointer_word(F f) {
    // The cast through uintptr_t makes the narrowing explicit. Where pointers are 64 bits wide
    // only the low half is logged: 0x7f0012345678 shows as 0x12345678.
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(f));
}

// The print's %p takes a void*, and a function pointer does not convert to one by itself, so the
// cast is spelled out here.
template <typename F>
void* pointer_of(F f) {
    return reinterpret_cast<void*>(f);
}

// A data pointer that cannot be read for its length is refused before anything reads it.
bool data_readable(const uint8_t* data, uint16_t len, const char* func) {
    // A null pointer passes when len is 0, because there is nothing to read; null with len 5 is
    // logged and answered with false, and the caller then has to return.
    if (data != nullptr || len == 0)
        return true;
    ddc_print(MW_MASK_ERR, DDC_RED "%s] data=NULL len=%d refused\n" DDC_COLOR_END, func, len);
    return false;
}

}  // namespace

extern "C" {

void VorelStartRequest(uint32_t equip_id, uint8_t svc_type, uint8_t num_of_meter,
                       vorel_cb_reg_cnf_t cbRegCnf, vorel_cb_data_cnf_t cbDataCnf,
                       vorel_cb_data_ind_t cbDataInd, vorel_cb_reg_cnf_t cbDeregCnf,
                       vorel_cb_ind_t cbStopInd, vorel_cb_ind_t cbDisconnectInd,
                       vorel_cb_resp_t cbResp) {
    ddc_print(DDC_MASK_API | MW_MASK_ABN,
              VOREL_API_GREEN
              "%s] equip_id=0x%x svc=%d num=%d cbRegCnf=%p cbDataCnf=%p cbDataInd=%p "
              "cbDeregCnf=%p cbStopInd=%p cbDisconnectInd=%p\n" DDC_COLOR_END,
              __func__, equip_id, svc_type, num_of_meter, pointer_of(cbRegCnf),
              pointer_of(cbDataCnf), pointer_of(cbDataInd), pointer_of(cbDeregCnf),
              pointer_of(cbStopInd), pointer_of(cbDisconnectInd));
    // This request names its device by equip_id, so it needs no registered device, and cbResp
    // travels on with the other callbacks.
    Ddc::Instance()->m_appInterface->snd_app_ddc_est_req(equip_id, svc_type, num_of_meter, cbRegCnf,
                                                         cbDataCnf, cbDataInd, cbDeregCnf,
                                                         cbStopInd, cbDisconnectInd, cbResp);
}

void VorelDataRequest(uint8_t is_sps, int8_t meter_eb_id, uint8_t seq_idx, uint16_t len,
                      const uint8_t* data, vorel_cb_data_resp_t cbResp) {
    (void)cbResp;
    // The check comes before the log call because that call is already given data and len for its
    // dump.
    if (!data_readable(data, len, __func__))
        return;
    ddc_mix_print(DDC_MASK_ULD | DDC_MASK_API, data, len,
                  VOREL_API_GREEN "%s] is_sps=%d meter_id=%d seq_idx=%d len=%d" DDC_COLOR_END,
                  __func__, is_sps, meter_eb_id, seq_idx, len);
    Ddc* d = Ddc::Instance();
    uint16_t rnti = 0;
    // The caller cannot choose the device: the first one with a complete registration supplies the
    // rnti. With none, the request ends here with a console line and no callback.
    if (!d->GetFirstRegCpltRnti(&rnti)) {
        mw_printf("%s] GW registerd rnti not exist\n", __func__);
        return;
    }
    d->m_appInterface->snd_app_ddc_data_req(rnti, is_sps, meter_eb_id, seq_idx, len, data);
}

void VorelServiceRegisterRequest(uint8_t svc_id, vorel_svc_cb_reg_cnf_t cbRegCnf,
                                 vorel_svc_cb_data_cnf_t cbDataCnf, vorel_cb_data_ind_t cbDataInd,
                                 vorel_cb_ind_t cbDisconnectInd, vorel_cb_resp_t cbResp) {
    (void)cbRegCnf;
    (void)cbDataCnf;
    (void)cbDataInd;
    (void)cbDisconnectInd;
    (void)cbResp;
    // The callbacks are not stored, so nothing here depends on how long they stay valid.
    ddc_print(DDC_MASK_API, "%s] svc_id=0x%x\n", __func__, svc_id);
}

void VorelServiceDataRequest(uint8_t svc_id, uint8_t seq_idx, uint16_t data_leng,
                             const uint8_t* data, vorel_cb_data_resp_t cbResp) {
    (void)cbResp;
    // Same order as in VorelDataRequest: refuse an unreadable pointer first, then dump, then look
    // for a device.
    if (!data_readable(data, data_leng, __func__))
        return;
    ddc_mix_print(DDC_MASK_API, data, data_leng, "%s] svc_id=0x%x seq_idx=%d data_leng=%d",
                  __func__, svc_id, seq_idx, data_leng);
    Ddc* d = Ddc::Instance();
    uint16_t rnti = 0;
    // Without a registered device there is no rnti to address, so the service data is dropped
    // after it has been logged.
    if (!d->GetFirstRegCpltRnti(&rnti)) {
        mw_printf("%s] GW registered rnti not exist\n", __func__);
        return;
    }
    // An in-process service has no UDP peer: address and port stay 0.
    d->m_appInterface->snd_app_ddc_svc_data_req(rnti, svc_id, seq_idx, data_leng, data, 0, 0);
}

void VorelGetParamRequest(uint8_t type, vorel_cb_get_rsp_t cbGetRsp, vorel_cb_resp_t cbResp) {
    ddc_print(DDC_MASK_API, "%s] type=%d cbGetRsp=0x%x cbResp=0x%x\n", __func__, type,
              pointer_word(cbGetRsp), pointer_word(cbResp));
    // No rnti is looked up, so parameters can be asked for before any device has registered. Both
    // callbacks go along with the request.
    Ddc::Instance()->m_appInterface->snd_app_ddc_get_param_req(type, cbGetRsp, cbResp);
}

void VorelSetParamRequest(uint8_t type, const uint8_t* val, int len, vorel_cb_resp_t cbResp) {
    // The log is handed val and len before the request is made, so val has to hold len bytes
    // already when this is called.
    ddc_mix_print(DDC_MASK_API, val, len, "%s] type=%d cbResp=0x%x", __func__, type,
                  pointer_word(cbResp));
    Ddc::Instance()->m_appInterface->snd_app_ddc_set_param_req(type, val, len, cbResp);
}

}  // extern "C"
