#include "app_timer.h"

#include <string.h>

#include <vector>

#include "app.h"
#include "app_print.h"
#include "app_vorel.h"
#include "ddc_frame.h"
#include "mw_timer.h"

void AppTimer::ReceiveHandler(MwMsgBlock* mb) {
    switch (mb->GetMsgID()) {
        case T_SVC_ECHO_ID:
            rcv_svc_echo(mb);
            break;
        case T_WAIT_SVC_REG_RSP_ID:
            rcv_svc_reg_req(mb, true);
            break;
        case T_SVC_REG_REQ_ID:
            rcv_svc_reg_req(mb, false);
            break;
        case T_RETURN_DATA_ID:
            rcv_return_data(mb);
            break;
        // The test-data cycles, parameter queries and device releases are the shell's test
        // traffic; their handles end with the expiry all the same.
        case T_DATA_ID:
            clear_one_shot(mb, m_app->T_DATA_timer, &m_app->T_DATA_start_time);
            break;
        case T_GET_PARAM_ID:
            if (m_app->t_get_param_type == 1)
                clear_one_shot(mb, m_app->T_get_param, nullptr);
            break;
        case T_DEVICE_RELEASE_ID:
            clear_one_shot(mb, m_app->T_device_release, nullptr);
            break;
        default:
            app_print(MW_MASK_ABN, "%s] msgId=0x%x\n", __func__, mb->GetMsgID());
            break;
    }
    mb->Release(__func__, __LINE__);
}

void AppTimer::clear_one_shot(MwMsgBlock* mb, MwTimerData*& handle, uint32_t* start_time) {
    if (handle != reinterpret_cast<MwTimerData*>(mb->rd_ptr()))
        return;
    handle = nullptr;
    if (start_time != nullptr)
        *start_time = 0;
}

void AppTimer::rcv_svc_echo(MwMsgBlock* mb) {
    const MwTimerData* h = reinterpret_cast<const MwTimerData*>(mb->rd_ptr());
    if (m_app->T_SVC_ECHO_timer == nullptr) {
        app_print(MW_MASK_ERR, "%s] T_SVC_ECHO_timer=0 \n", __func__);
        return;
    }
    if (h != m_app->T_SVC_ECHO_timer) {
        app_print(MW_MASK_ERR, "%s] tmr=0x%x gApp->T_SVC_ECHO_timer=0x%x\n", __func__,
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)),
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_app->T_SVC_ECHO_timer)));
        return;
    }
    const uint16_t diff = static_cast<uint16_t>(m_app->req_seq_index - m_app->rsp_seq_index);
    if (diff > 3)
        app_print(APP_MASK_ECH,
                  APP_YELLOW "%s] Check svc=%d seq_index snd=%d rcv=%d diff=%d\n" APP_COLOR_END,
                  __func__, m_app->_svc_id, m_app->req_seq_index, m_app->rsp_seq_index, diff);
    m_app->m_vorelInterface->sndSvcEchoReq();
}

void AppTimer::rcv_svc_reg_req(MwMsgBlock* mb, bool wait) {
    const MwTimerData* h = reinterpret_cast<const MwTimerData*>(mb->rd_ptr());
    // A one-shot timer's handle is cleared before its expiry is acted on.
    if (wait)
        clear_one_shot(mb, m_app->T_wait_SVC_REG_RSP_timer, &m_app->T_wait_SVC_REG_RSP_start_time);
    else
        clear_one_shot(mb, m_app->T_SVC_REG_REQ_timer, &m_app->T_SVC_REG_REQ_start_time);
    const uint32_t ip = h->GetParam().val[0];
    const uint16_t port = static_cast<uint16_t>(h->GetParam().val[1]);
    m_app->m_vorelInterface->snd_vorel_svc_reg_req(m_app->_svc_id, ip, port);
    m_app->start_wait_SVC_REG_RSP(T_WAIT_SVC_REG_RSP_TIMEOUT, ip, port, __func__, __LINE__);
}

void AppTimer::rcv_return_data(MwMsgBlock* mb) {
    clear_one_shot(mb, m_app->T_RETURN_DATA_timer, &m_app->T_RETURN_DATA_start_time);
    app_print(MW_MASK_TMR, "%s] \n", __func__);
    const uint32_t* w = m_app->T_RETURN_DATA_words;
    uint8_t hdr[APP_DUMMY_HDR_LEN];
    memcpy(hdr, &w[1], sizeof(hdr));
    const uint16_t sdu_leng = ddc_get_u16(hdr + 8);
    std::vector<uint8_t> pdu(APP_DUMMY_HDR_LEN + sdu_leng);
    memcpy(pdu.data(), hdr, sizeof(hdr));
    pdu[0] = APP_MSG_ID__DUMMY_DATA;
    for (uint32_t i = 0; i < sdu_leng; i++)
        pdu[APP_DUMMY_HDR_LEN + i] = static_cast<uint8_t>(i);
    m_app->m_vorelInterface->SndGetParamRequest(w[0], APP_GET_PARAM_NUM, 0);
    m_app->m_vorelInterface->SndDataRequest(w[0], pdu.data(), static_cast<uint32_t>(pdu.size()),
                                            w[5], static_cast<uint16_t>(w[6]));
}
