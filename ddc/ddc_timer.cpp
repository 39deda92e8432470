/*
 * Turns a timer-expiry message into the action DDC owes at that moment: a repeated registration or
 * deregistration indication, a set-up request or an echo. ReceiveHandler picks the handler by
 * message id and lends it the timer's handle, which lies inside the block, so a handler must be
 * done with it on return. Handlers of one-shot timers first call ddc_take_timer_expiry, which
 * drops stale expiries and clears the stored handle, and restart their timer if work remains. The
 * two echo timers are periodic: their handlers restart nothing and judge the peer by how far its
 * answers lag behind the requests.
 */
#include "ddc_timer.h"

#include "ddc_app.h"
#include "ddc_msg.h"
#include "ddc_print.h"
#include "ddc_route.h"
#include "ddc_svc_app_info.h"
#include "ddc_task.h"
#include "mw_timer.h"

namespace {

// The operands are promoted to int, so the cast is what makes the distance survive a wrap of the
// counters: a=2, b=65534 gives 4, not -65532. It is one-directional: an answer index ahead of the
// request, a=3 and b=4, gives 65535 and counts as a huge lag.
uint16_t diff16(uint16_t a, uint16_t b) {
    return static_cast<uint16_t>(a - b);
}

}  // namespace

// The handle and start time are the caller's own fields, passed by reference, while the expiry bit
// is cleared in gDdc. A false return means the caller must do nothing at all.
bool ddc_take_timer_expiry(MwTimerData*& handle, uint32_t& start, uint32_t bit,
                           const MwTimerData* tmr, const char* name, const char* func) {
    Ddc* d = gDdc;
    // Tested before the comparison: with no timer running, a null tmr would otherwise equal the
    // null handle and be taken as current.
    if (handle == nullptr) {
        ddc_print(MW_MASK_TMR, "%s] %s=0 \n", func, name);
        return false;
    }
    if (handle != tmr) {
        ddc_print(MW_MASK_TMR, "%s] tmr=0x%x %s=0x%x\n", func,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(tmr)), name,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)));
        return false;
    }
    // Cleared before the caller acts, so that a restart from the handler finds no timer to stop
    // and does not touch the handle of one that has already run out.
    __atomic_store_n(&handle, static_cast<MwTimerData*>(nullptr), __ATOMIC_RELAXED);
    __atomic_store_n(&start, 0u, __ATOMIC_RELAXED);
    d->m_timer_expired &= ~bit;
    return true;
}

// A null block is ignored. In every case but the default one the block is released at the end,
// after the handler has returned.
void DdcTimer::ReceiveHandler(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return;
    // An expiry carries its timer's handle; a block too short for one carries none.
    const MwTimerData* tmr = mblk->Length() >= static_cast<int32_t>(sizeof(MwTimerData))
                                 ? reinterpret_cast<const MwTimerData*>(mblk->rd_ptr())
                                 : nullptr;
    switch (mblk->GetMsgID()) {
        case DDC_TIMER_IGNORED:
            break;
        case DDC_TIMER_T3450:
            rcv_timeout_t3450(tmr);
            break;
        case DDC_TIMER_T3451:
            rcv_timeout_t3451(tmr);
            break;
        case DDC_TIMER_T_CA_SETUP:
            rcv_timeout_t_ca_setup(tmr);
            break;
        case DDC_TIMER_T_ECHO:
            rcv_timeout_techo(tmr);
            break;
        case DDC_TIMER_T_SVC_ECHO:
            rcv_timeout_svc_echo(tmr);
            break;
        case DDC_TIMER_T3402:
            rcv_timeout_t3402(tmr);
            break;
        case DDC_TIMER_T3410:
            rcv_timeout_t3410(tmr);
            break;
        case DDC_TIMER_T3411:
            rcv_timeout_t3411(tmr);
            break;
        case DDC_TIMER_EST_CNF:
            timeout_callback_est_cnf(tmr);
            break;
        // The null test matters here: once the period timer is stopped tl_stat_timer may be null,
        // and an expiry without a handle would match it.
        case DDC_TIMER_TIME_LINE:
            // An expiry of a period timer since stopped is not the report's.
            if (tmr != nullptr && tmr == tl_stat_timer.load())
                rcv_timeout_time_line_stat();
            break;
        default:
            // An unknown message id leaves the block to ddc_route_release, hence the return that
            // skips the Release below.
            ddc_route_release(nullptr, 0, mblk, "DdcTimer");
            return;
    }
    mblk->Release(__func__, __LINE__);
}

// Sends the registration indication again for each entry still in REG_TRIG. There is no retry
// limit: an entry drops out when its state changes, and the timer lapses once a pass finds none
// waiting.
void DdcTimer::rcv_timeout_t3450(const MwTimerData* tmr) {
    Ddc* d = m_ddcInstance;
    if (!ddc_take_timer_expiry(d->T3450_timer, d->T3450_start_time, DDC_TMR_T3450, tmr,
                               "T3450_timer", __func__))
        return;
    bool pending = false;
    for (int i = 0; i < DDC_RNTI_REG_NUM; i++) {
        const ddc_rnti_reg_info_t& e = d->rnti_reg_info[i];
        if (e.state != REG_STATE__REG_TRIG)
            continue;
        pending = true;
        if (!d->is_gw_app_connected)
            continue;
        d->m_appInterface->sndRegInd(e.rnti, d->_svc_type, e.tier_depth, d->app_peer_ip,
                                     d->app_peer_port);
        // Written through the table because e is a const reference to the same entry.
        d->rnti_reg_info[i].reg_ind_to_app = 1;
        ddc_print(DDC_MASK_REG, "%s] [%d] r=0x%x tier_depth=%d\n", __func__, i, e.rnti,
                  e.tier_depth);
    }
    // Kept running while any registration waits, connected or not.
    if (pending)
        d->start_T3450(__func__, __LINE__);
}

// The deregistration twin of rcv_timeout_t3450: it repeats the indication for entries in
// DEREG_TRIG and restarts T3451 while one is left, even if the application is not connected and
// nothing could be sent.
void DdcTimer::rcv_timeout_t3451(const MwTimerData* tmr) {
    Ddc* d = m_ddcInstance;
    if (!ddc_take_timer_expiry(d->T3451_timer, d->T3451_start_time, DDC_TMR_T3451, tmr,
                               "T3451_timer", __func__))
        return;
    bool pending = false;
    for (int i = 0; i < DDC_RNTI_REG_NUM; i++) {
        const ddc_rnti_reg_info_t& e = d->rnti_reg_info[i];
        if (e.state != REG_STATE__DEREG_TRIG)
            continue;
        pending = true;
        if (!d->is_gw_app_connected)
            continue;
        d->m_appInterface->sndDeregInd(e.rnti, d->app_peer_ip, d->app_peer_port, "TMR");
        ddc_print(DDC_MASK_DRG, "%s] [%d] r=0x%x tier_depth=%d\n", __func__, i, e.rnti,
                  e.tier_depth);
    }
    if (pending)
        d->start_T3451(__func__, __LINE__);
}

// A stale set-up expiry (its timer stopped by app's response while the expiry was on its way)
// would start a second request chain beside the connection: it is ignored like the others.
void DdcTimer::rcv_timeout_t_ca_setup(const MwTimerData* tmr) {
    Ddc* d = m_ddcInstance;
    if (!ddc_take_timer_expiry(d->T_CA_SETUP_timer, d->T_CA_SETUP_start_time, DDC_TMR_T_CA_SETUP,
                               tmr, "T_CA_SETUP_timer", __func__))
        return;
    // The lag is only reported here: with snd=12 and rcv=6 the difference 6 gives a line, 5 gives
    // none, and the next request goes out either way.
    const uint16_t diff = diff16(d->ca_setup_req__seq_index, d->ca_setup_rsp__seq_index);
    if (diff > 5)
        ddc_print(MW_MASK_ABN,
                  DDC_YELLOW "%s] Check Seq_Index snd=%d rcv=%d diff=%d\n" DDC_COLOR_END, __func__,
                  d->ca_setup_req__seq_index, d->ca_setup_rsp__seq_index, diff);
    d->m_appInterface->sndCASetupReq(d->app_peer_ip, d->app_peer_port);
    d->start_T_CA_SETUP();
}

// The handle is compared but not taken, since the same timer will expire again; clearing it would
// make the next expiry look stale.
void DdcTimer::rcv_timeout_techo(const MwTimerData* tmr) {
    Ddc* d = m_ddcInstance;
    if (d->TECHO_timer == nullptr || d->TECHO_timer != tmr) {
        ddc_print(MW_MASK_TMR, "%s] TECHO_timer=0x%x tmr=0x%X\n", __func__,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(d->TECHO_timer)),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(tmr)));
        return;
    }
    // Six requests without an answer, such as snd=20 and rcv=14, pass the limit. The link is not
    // dropped here and the echo below is still sent, so a late answer can be judged by its boot
    // time.
    const uint16_t diff = diff16(d->req_seq_index, d->rsp_seq_index);
    if (diff > 5) {
        ddc_print(MW_MASK_ABN,
                  DDC_YELLOW "%s] Check Seq_Index snd=%d rcv=%d diff=%d\n" DDC_COLOR_END, __func__,
                  d->req_seq_index, d->rsp_seq_index, diff);
        // app's next answer carries its real boot time and so starts a new set-up.
        d->app_boot_time = 0;
    }
    d->m_appInterface->sndEchoReq(d->app_peer_ip, d->app_peer_port);
}

// One message id serves the echo timers of all service applications, so the application is found
// by the service id that start_T_SVC_ECHO stored in the timer's parameter, not by comparing
// handles.
void DdcTimer::rcv_timeout_svc_echo(const MwTimerData* tmr) {
    Ddc* d = m_ddcInstance;
    if (tmr == nullptr) {
        ddc_print(MW_MASK_TMR, "%s] tmr=NULL\n", __func__);
        return;
    }
    const uint8_t svc_id = static_cast<uint8_t>(tmr->GetParam().val[0]);
    DdcSvcAppInfo* s = d->isSvcAppInfo(svc_id, 0);
    if (s == nullptr) {
        ddc_print(MW_MASK_ABN, "%s] svc_id=0x%x not exist\n", __func__, svc_id);
        return;
    }
    // With snd=7 and rcv=4 the lag is 3 and another echo is sent; with snd=8 it is 4 and the
    // application is deregistered, whether or not the refusal is printed.
    const uint16_t diff = diff16(s->req_seq_index, s->rsp_seq_index);
    if (diff < 4) {
        d->m_appInterface->sndSvcEchoReq(s);
        return;
    }
    // Said once per application, then counted: a stranger who registers every service id and
    // answers no echo makes a line or two, not one a service.
    if (d->m_appInterface->SayRefusal(s->_u_peer_ip, s->_peer_port, REFUSED_SVC_EXPIRED))
        ddc_print(MW_MASK_ABN,
                  DDC_YELLOW "%s] Check svc=%d seq_index snd=%d rcv=%d diff=%d\n" DDC_COLOR_END,
                  __func__, svc_id, s->req_seq_index, s->rsp_seq_index, diff);
    d->deregSvcAppInfo(svc_id, s->_u_peer_ip, s->_peer_port, 1);
}
