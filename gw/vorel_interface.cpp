/*
 * Turns the applications' requests into stack API calls and hands over the static callbacks
 * through which the answers come back, CMeterApp's for the base and meter interfaces and CMonApp's
 * for the slave one. They share the application's _seq_idx: a start request sets it to 0, and each
 * data request sends the current value and then advances it.
 */
#include "vorel_interface.h"

#include <string.h>

#include "cmeter_app.h"
#include "cmon_app.h"
#include "vorel_api.h"
#include "vorel_app.h"
#include "vorel_app_print.h"

void VorelInterface::CountSend(const uint8_t* data, uint16_t len) {
    // The counter moves only while PER printing is on, so it is no total of all sends.
    if (!app_per_printed())
        return;
    m_app->dummy_data_snd_count++;
    app_mix_print(APP_MASK_PER, data, len, "snd data len=%d cnt=%d", len,
                  static_cast<int>(m_app->dummy_data_snd_count));
}

void VorelInterface::SndDataRequest(int8_t meter_eb_id, const uint8_t* data, uint16_t len) {
    (void)meter_eb_id;
    CountSend(data, len);
    VorelDataRequest(0, APP_EB_ID_ANY, m_app->_seq_idx, len, data, CMeterApp::app_cbDataResp);
    // The cast makes the index wrap from 255 to 0.
    m_app->_seq_idx = static_cast<uint8_t>(m_app->_seq_idx + 1);
}

void VorelInterface::SndGetParamRequest(uint8_t type) {
    VorelGetParamRequest(type, CMeterApp::app_cbParamRsp, CMeterApp::app_cbParamReqResp);
}

void VorelInterface::SndSetParamRequest(uint8_t type, int32_t value) {
    uint8_t bytes[sizeof(value)];
    // The value travels as its four bytes in host order.
    memcpy(bytes, &value, sizeof(bytes));
    VorelSetParamRequest(type, bytes, static_cast<int>(sizeof(bytes)),
                         CMeterApp::app_cbParamReqResp);
}

void MeterVorelInterface::SndStartRequest() {
    // Needs m_app to be a CMeterApp, since request_num_of_meter is not a field of VorelApp.
    CMeterApp* app = static_cast<CMeterApp*>(m_app);
    VorelStartRequest(app->equipment_id, app->svc_type, app->request_num_of_meter,
                      CMeterApp::app_cbRegCnf, CMeterApp::app_cbDataCnf, CMeterApp::app_cbDataInd,
                      CMeterApp::app_cbDeregCnf, CMeterApp::app_cbStopInd,
                      CMeterApp::app_cbDisconnectInd, CMeterApp::app_cbStartResp);
    app->_seq_idx = 0;
}

void SlaveVorelInterface::SndStartRequest() {
    VorelServiceRegisterRequest(m_app->svc_id, CMonApp::app_cbServiceRegCnf,
                                CMonApp::app_cbServiceDataCnf, CMonApp::app_cbServiceDataInd,
                                CMonApp::app_cbServiceDisconnectInd, CMonApp::app_cbServiceRegResp);
    m_app->_seq_idx = 0;
}

void SlaveVorelInterface::SndDataRequest(int8_t meter_eb_id, const uint8_t* data, uint16_t len) {
    (void)meter_eb_id;
    CountSend(data, len);
    // Addresses the data by svc_id, where the base version passes APP_EB_ID_ANY.
    VorelServiceDataRequest(m_app->svc_id, m_app->_seq_idx, len, data,
                            CMonApp::app_cbServiceDataResp);
    m_app->_seq_idx = static_cast<uint8_t>(m_app->_seq_idx + 1);
}
