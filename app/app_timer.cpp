/*
 * Acts on timer expiries and console test requests, one message block at a time, and answers most
 * of them by sending through AppVorel. An expiry block leads to the timer object, whose parameters
 * say which device or peer is meant, while App holds the handle that tells whether that timer is
 * still the current one. Registration and test data keep themselves going by starting a timer
 * again from their own expiry. A run of test returns keeps going by queuing a message to itself,
 * with its progress held in App's test_return.
 */
#include "app_timer.h"

#include <string.h>
#include <unistd.h>

#include <vector>

#include "app.h"
#include "app_print.h"
#include "app_test_payload.h"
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
        case T_DATA_ID:
            rcv_test_data(mb);
            break;
        case T_GET_PARAM_ID:
            rcv_get_param(mb);
            break;
        case T_DEVICE_RELEASE_ID:
            rcv_device_release(mb);
            break;
        case APP_TEST_DATA_REQ:
        case APP_TEST_STOP_REQ:
        case APP_TEST_RETURN_REQ:
        case APP_TEST_RETURN_STEP:
            rcv_test_req(mb);
            break;
        default:
            app_print(MW_MASK_ABN, "%s] msgId=0x%x\n", __func__, mb->GetMsgID());
            break;
    }
    // The one release for every branch: the handlers return early in many places and must not
    // release the block themselves.
    mb->Release(__func__, __LINE__);
}

void AppTimer::clear_one_shot(MwMsgBlock* mb, MwTimerData*& handle, uint32_t* start_time) {
    // An expiry can still be queued when its timer has been stopped or replaced. The handle then
    // differs and stays as it is, so a newer timer is not forgotten.
    if (handle != reinterpret_cast<MwTimerData*>(mb->rd_ptr()))
        return;
    handle = nullptr;
    if (start_time != nullptr)
        *start_time = 0;
}

// The handle is not cleared here as it is for the one-shot timers: the echo timer is started with
// count 0 and serves further expiries, and this handler starts it again only by way of a new
// registration.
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
    // The cast keeps the distance right when the index wraps at 16 bits: with req 2 and rsp 65534
    // the result is 4.
    const uint16_t diff = static_cast<uint16_t>(m_app->req_seq_index - m_app->rsp_seq_index);
    AppVorel* v = m_app->m_vorelInterface;
    if (diff > APP_SVC_ECHO_UNANSWERED_MAX) {
        // DDC no longer holds this application (it confirms the echo of none it dropped): what
        // it told is void, and the application registers again.
        app_print(APP_MASK_ECH | MW_MASK_ABN,
                  APP_YELLOW
                  "%s] Check svc=%d seq_index snd=%d rcv=%d diff=%d: registers "
                  "again\n" APP_COLOR_END,
                  __func__, m_app->_svc_id, m_app->req_seq_index, m_app->rsp_seq_index, diff);
        // Makes the distance 0, so that the echoes left unanswered so far do not count against the
        // new registration.
        m_app->rsp_seq_index = m_app->req_seq_index;
        m_app->init_rnti_reg_info(__func__, __LINE__);
        // Leaves the handle null, so an echo expiry already queued is turned away by the first
        // check of this handler.
        m_app->stop_T_SVC_ECHO(__func__, __LINE__);
        m_app->start_SVC_REG_REQ(T_SVC_REG_REQ_START_TIMEOUT, v->ddc_ip(), v->ddc_port());
        return;
    }
    v->sndSvcEchoReq();
    v->ask_missing_device_info(v->ddc_ip(), v->ddc_port());
}

// Both expiries do the same: send the request, then wait for the response. When the wait expires
// this runs again with the same peer, so the request is repeated until the wait timer is stopped.
void AppTimer::rcv_svc_reg_req(MwMsgBlock* mb, bool wait) {
    const MwTimerData* h = reinterpret_cast<const MwTimerData*>(mb->rd_ptr());
    // A one-shot timer's handle is cleared before its expiry is acted on.
    if (wait)
        clear_one_shot(mb, m_app->T_wait_SVC_REG_RSP_timer, &m_app->T_wait_SVC_REG_RSP_start_time);
    else
        clear_one_shot(mb, m_app->T_SVC_REG_REQ_timer, &m_app->T_SVC_REG_REQ_start_time);
    // Read through the block's own pointer, as App's handle is null by now. Both start operations
    // put the address in val[0] and the port in val[1].
    const uint32_t ip = h->GetParam().val[0];
    const uint16_t port = static_cast<uint16_t>(h->GetParam().val[1]);
    m_app->m_vorelInterface->snd_vorel_svc_reg_req(m_app->_svc_id, ip, port);
    m_app->start_wait_SVC_REG_RSP(T_WAIT_SVC_REG_RSP_TIMEOUT, ip, port, __func__, __LINE__);
}

void AppTimer::rcv_return_data(MwMsgBlock* mb) {
    const MwTimerData* h = reinterpret_cast<const MwTimerData*>(mb->rd_ptr());
    // start_T_RETURN_DATA stored the slot number here. The range is checked before the slot is
    // used as an index, and the handle comparison then rejects a slot that was freed or given to
    // another return.
    const uint32_t slot = h->GetParam().val[1];
    // Each timer carries its own words; an expiry whose timer was stopped is nobody's.
    if (slot >= APP_RETURN_DATA_SLOTS || m_app->T_RETURN_DATA[slot].timer != h) {
        app_print(MW_MASK_TMR, "%s] tmr=0x%x is no waiting return\n", __func__,
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)));
        return;
    }
    app_return_data_t& r = m_app->T_RETURN_DATA[slot];
    // Frees the slot before the checks below, so that a return that is dropped does not keep it
    // occupied. The words stay readable, since only the handle and the stamp are cleared.
    r.timer = nullptr;
    r.start_time = 0;
    app_print(MW_MASK_TMR, "%s] \n", __func__);
    // As filled by start_T_RETURN_DATA: w[0] is the rnti, w[1] to w[4] the 16 header bytes, w[5]
    // the peer's address and w[6] its port.
    const uint32_t* w = r.words;
    // The device it was started for, still holding the stack id: else nothing goes.
    const app_rnti_reg_info_t* e = m_app->get_rnti_reg_info(w[0]);
    if (e == nullptr || e->equip_id != r.equip_id) {
        app_print(MW_MASK_ABN, "%s] r=0x%x equip_id=0x%x gone, not returned\n", __func__, w[0],
                  r.equip_id);
        return;
    }
    uint8_t hdr[APP_DUMMY_HDR_LEN];
    memcpy(hdr, &w[1], sizeof(hdr));
    const std::vector<uint8_t> pdu = app_build_return_pdu(hdr);
    // Empty means too long and nothing else: an sdu_leng of 0 still gives the 16 header bytes,
    // 8176 is the largest accepted and 8177 gives an empty vector.
    if (pdu.empty()) {
        app_print(MW_MASK_ERR, "%s] sdu_leng=%d max=%d not returned\n", __func__,
                  ddc_get_u16(hdr + 8), APP_MAX_RETURN_SDU_LENG);
        return;
    }
    m_app->m_vorelInterface->SndGetParamRequest(w[0], APP_GET_PARAM_NUM, 0);
    m_app->m_vorelInterface->SndDataRequest(w[0], pdu.data(), static_cast<uint32_t>(pdu.size()),
                                            w[5], static_cast<uint16_t>(w[6]));
}

void AppTimer::rcv_test_data(MwMsgBlock* mb) {
    // Done before any return below, so that a run which ends here leaves a null handle and the
    // next APP_TEST_DATA_REQ finds nothing to stop.
    clear_one_shot(mb, m_app->T_DATA_timer, &m_app->T_DATA_start_time);
    const MwTimerParam& p = reinterpret_cast<const MwTimerData*>(mb->rd_ptr())->GetParam();
    const uint32_t rnti = p.val[0];
    const uint32_t len = p.val[1];
    const uint32_t cnt = p.val[2];
    app_print(APP_MASK_TXD, "%s] rnti=%d data_leng=%d cnt=%d\n", __func__, rnti, len, cnt);
    const app_rnti_reg_info_t* e = m_app->get_rnti_reg_info(rnti);
    if (e == nullptr) {
        app_print(MW_MASK_ABN, "%s] rnti=0x%x not exist\n", __func__, rnti);
        return;
    }
    // With cnt 3 the expiries at counts 0, 1 and 2 send, and the fourth only prints the total and
    // starts no timer, which ends the run. Each sending expiry gives T_DATA_repeat payloads.
    if (m_app->T_DATA_try_count >= cnt) {
        app_print(APP_MASK_PER, "%s] snd data cnt=%d/%d\n", __func__, m_app->T_DATA_try_count, cnt);
        return;
    }
    AppVorel* v = m_app->m_vorelInterface;
    for (uint32_t i = 0; i < m_app->T_DATA_repeat; i++) {
        app_dummy_hdr_t h = {};
        h.seq = e->data_req_seq_idx;
        // len counts the header too and must be at least 16: 100 gives an sdu_leng of 84 and a
        // payload of 100 bytes.
        h.sdu_leng = static_cast<uint16_t>(len - APP_DUMMY_HDR_LEN);
        const std::vector<uint8_t> pdu = app_build_dummy_pdu(h);
        v->SndDataRequest(rnti, pdu.data(), static_cast<uint32_t>(pdu.size()), v->ddc_ip(),
                          v->ddc_port());
    }
    m_app->T_DATA_try_count++;
    m_app->start_TDATA(rnti, len, cnt, __func__, __LINE__);
}

void AppTimer::rcv_test_req(MwMsgBlock* mb) {
    const app_test_req_t* req = static_cast<const app_test_req_t*>(mb->GetParam());
    if (req == nullptr)
        return;
    switch (mb->GetMsgID()) {
        case APP_TEST_DATA_REQ:
            // Cycles that still run give way to the new ones.
            if (m_app->T_DATA_timer != nullptr)
                m_app->stop_T_DATA(__func__, __LINE__);
            // The first cycle goes out when the timer expires, not at once. The count has to be 0
            // by then, or cycles of an earlier run would be taken off this one.
            m_app->T_DATA_try_count = 0;
            m_app->T_DATA_timeout = req->timeout;
            m_app->T_DATA_repeat = req->repeat;
            m_app->start_TDATA(req->rnti, req->len, req->num, __func__, __LINE__);
            break;
        case APP_TEST_STOP_REQ:
            m_app->T_DATA_try_count = 0;
            m_app->stop_T_DATA(__func__, __LINE__);
            m_app->is_return_trig = 0;
            m_app->stop_T_RETURN_DATA(__func__, __LINE__);
            // A step message may still be queued; with num 0 send_test_return does nothing when it
            // arrives.
            m_app->test_return.num = 0;
            break;
        case APP_TEST_RETURN_REQ: {
            // Taken before the copy overwrites num. A run in progress already has a step message
            // queued, and that step goes on with the new request; sending here as well would start
            // a second chain of steps.
            const bool running = m_app->test_return.num != 0;
            m_app->test_return = *req;
            if (req->return_ms != 0)
                m_app->is_return_trig = 1;
            if (!running)
                send_test_return();
            break;
        }
        default:
            // APP_TEST_RETURN_STEP only wakes the run. The copy of the request it carries is not
            // used, because test_return may have been replaced or stopped since it was queued.
            send_test_return();
            break;
    }
}

void AppTimer::send_test_return() {
    app_test_req_t& t = m_app->test_return;
    if (t.num == 0)
        return;
    AppVorel* v = m_app->m_vorelInterface;
    // t refers to App's own record, so counting num down here is what the next step continues
    // from. If the step size were 10, a num of 25 would go out as 10, 10 and 5. The device is
    // looked up for each payload, and its absence ends the run.
    for (uint32_t i = 0; i < APP_TEST_RETURN_STEP_NUM && t.num > 0; i++, t.num--) {
        const app_rnti_reg_info_t* e = m_app->get_rnti_reg_info(t.rnti);
        if (e == nullptr) {
            app_print(MW_MASK_ABN, "%s] rnti=0x%x not exist\n", __func__, t.rnti);
            t.num = 0;
            return;
        }
        app_dummy_hdr_t h = {};
        h.seq = e->data_req_seq_idx;
        // return_ms 0 asks for no return, 1 for a return with wait 0, and 500 for a return after
        // 500 ms.
        h.is_return = t.return_ms != 0 ? 1 : 0;
        h.sdu_leng = static_cast<uint16_t>(t.len - APP_DUMMY_HDR_LEN);
        // 1 ms stands for "return at once".
        h.return_wait_ms = static_cast<uint16_t>(t.return_ms == 1 ? 0 : t.return_ms);
        h.send_max = static_cast<uint16_t>(t.max_send);
        const std::vector<uint8_t> pdu = app_build_dummy_pdu(h);
        v->SndDataRequest(t.rnti, pdu.data(), static_cast<uint32_t>(pdu.size()), v->ddc_ip(),
                          v->ddc_port());
    }
    if (t.num == 0)
        return;
    // The rest after the messages queued meanwhile (DDC's echo among them).
    if (!put_test_req(m_app, APP_TEST_RETURN_STEP, t)) {
        app_print(MW_MASK_ERR, "%s] %u payloads not sent\n", __func__, t.num);
        // Without a queued step nothing would continue the run, and a num left above 0 would make
        // the next APP_TEST_RETURN_REQ wait for a step that never comes.
        t.num = 0;
    }
}

// The request is copied into the block, so the caller's may be a local or may change afterwards.
// Once Put succeeds the block belongs to the receiving side, and ReceiveHandler releases it.
bool AppTimer::put_test_req(App* app, uint16_t id, const app_test_req_t& req) {
    MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 0, false);
    void* param =
        mb != nullptr ? mb->AllocParam(sizeof(app_test_req_t), __func__, __LINE__) : nullptr;
    if (param == nullptr) {
        app_print(MW_MASK_ERR, "%s] Assign Err\n", __func__);
        if (mb != nullptr)
            mb->Release(__func__, __LINE__);
        return false;
    }
    memcpy(param, &req, sizeof(req));
    mb->SetMsgID(id);
    if (app->Put(mb) < 0) {
        app_print(MW_MASK_ERR, "%s] Put Err\n", __func__);
        // A failed Put leaves the block with this function, so it is given back here.
        mb->Release(__func__, __LINE__);
        return false;
    }
    return true;
}

namespace {

// Requests to every device go out in windows with a short pause between them, so that DDC's
// socket thread takes each window before the next comes: a whole table sent at once overruns
// the kernel's receive buffer, which drops the rest unseen. A full table costs 64 ms.
constexpr uint32_t kBurstWindow = 32;
constexpr useconds_t kBurstPauseUs = 2000;

}  // namespace

// An rnti that no used entry holds sends nothing and prints nothing.
void AppTimer::for_devices(uint32_t rnti, bool release) {
    AppVorel* v = m_app->m_vorelInterface;
    uint32_t sent = 0;
    for (const app_rnti_reg_info_t& e : m_app->rnti_reg_info) {
        if (e.state == REG_STATE__NONE)
            continue;
        if (rnti == 0) {
            // The pause comes before the first request of a new window, so no time is lost after
            // the last one: 100 devices pause before the 33rd, 65th and 97th, 6 ms in all. The
            // "app" thread sleeps meanwhile and handles no other message.
            if (sent > 0 && sent % kBurstWindow == 0)
                usleep(kBurstPauseUs);
            sent++;
            if (release)
                v->SndReleaseRequest(e.rnti);
            else
                v->SndGetParamRequest(e.rnti, APP_GET_PARAM_NUM, 0);
        }
        if (e.rnti == rnti) {
            if (release)
                v->SndReleaseRequest(e.rnti);
            else
                v->SndGetParamRequest(e.rnti, APP_GET_PARAM_NUM, 0);
            break;
        }
    }
}

void AppTimer::rcv_get_param(MwMsgBlock* mb) {
    app_print(MW_MASK_TMR, "%s] \n", __func__);
    // The type is also the count the timer was started with. For other types the handle is kept,
    // so that stop_T_get_param can still reach the timer.
    if (m_app->t_get_param_type == 1)
        clear_one_shot(mb, m_app->T_get_param, nullptr);
    // The parameter count is carried but every request asks for the parameters 1 to 18.
    for_devices(reinterpret_cast<const MwTimerData*>(mb->rd_ptr())->GetParam().val[0], false);
}

void AppTimer::rcv_device_release(MwMsgBlock* mb) {
    app_print(MW_MASK_ABN, "%s] \n", __func__);
    // This timer is started with count 1, so its handle is cleared without looking at a type.
    clear_one_shot(mb, m_app->T_device_release, nullptr);
    for_devices(reinterpret_cast<const MwTimerData*>(mb->rd_ptr())->GetParam().val[0], true);
}
