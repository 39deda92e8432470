// The gateway RRC's device timers: WF_M7, T330, T331, connection release and release command;
// the message-pool report and the re-attach timers. All run on the gw_rrc thread: an expiry is
// a block in its queue, so a timer stopped after it fired is told by the handle it carries.
#include "gateway_rrc.h"
#include "gateway_system_db.h"
#include "mw_init.h"
#include "mw_msg_block.h"
#include "mw_print.h"
#include "mw_timer.h"
#include "rrc_msg.h"
#include "rrc_print.h"
#include "rrc_text.h"
#include "rrc_timer_handle.h"

// The colour codes are string literals so that they join the format string next to them at compile
// time. A message that opens with RRC_RED has to close with RRC_RESET, or the terminal stays red
// for the lines after it.
#define RRC_RED "\033[1;31m"
#define RRC_RESET "\033[0m"

namespace {

constexpr int32_t TST_TMR = MW_MASK_TST | MW_MASK_TMR;
constexpr int32_t ABN_TMR = MW_MASK_ABN | MW_MASK_TMR;

// Log text for a link number: 0 gives "mst", 1 gives "slv" and 2 or higher gives "unknown". It
// returns string literals, so the result can go straight into a print call and has no owner.
const char* link_text(uint8_t link) {
    return link == 0 ? "mst" : (link == 1 ? "slv" : "unknown");
}

}  // namespace

// The timeout formulas take their inputs from the default M6 and the system database. Before a
// default M6 exists the answer is all zeros, so callers get a value instead of a null dereference
// and the rrc_*_timeout functions must cope with zeros.
RrcPollConst GatewayRrc::get_poll_const_info() const {
    const GatewaySystemDB& db = gatewaySystemDB;
    if (m_default_m6 == nullptr)
        return RrcPollConst{0, 0, 0};
    return rrc_poll_const_info(*m_default_m6, db.m_service_mode, db.m_num_sf);
}

// The one source of this wait for T330, the re-establishment timer and the deregistration timer,
// so a change here moves all three. It is computed anew and logged on each call, which lets a new
// M6 or MIB value take effect from the next start but leaves running timers alone.
uint32_t GatewayRrc::get_T330_timeout() const {
    const uint32_t t =
        rrc_t330_timeout(get_poll_const_info(), _mib.m_pre_trans_max, _mib.m_op_mode);
    mw_print(RRC_PRINT_BLK, MW_MASK_TST, "%s] timeout=%d\n", __func__, t);
    return t;
}

// Common start for the timers that belong to one device. The C-RNTI travels in val[0] of the
// timer's parameters, and expired_ctxt reads it back from there to find the context. The caller
// passes its own name as func so that a failed start is logged under the timer that needed it.
MwTimerData* GatewayRrc::start_device_timer(uint32_t id, uint32_t duration, uint16_t rnti,
                                            const char* func) {
    MwTimerParam param = {};
    param.num = 1;
    param.val[0] = rnti;
    MwTimerData* t = StartTimer(id, duration, &param, 1);
    // A device nothing supervises any more must not pass unnoticed.
    if (t == nullptr)
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                 RRC_RED "%s] r=0x%x timer 0x%x not started\n" RRC_RESET, func, rnti, id);
    // The result may be null. Callers store it as it is, so the context then shows no running
    // timer and no expiry will come for it.
    return t;
}

// ---------------------------------------------------------------------------------------------
// Start and stop.
// ---------------------------------------------------------------------------------------------

void GatewayRrc::start_WF_M7_timer(uint16_t rnti) {
    // This start takes a C-RNTI where the others take a context, so it looks the context up itself
    // and does nothing for an unknown device.
    RrcContext* ctxt = GetRrcContext(rnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return;
    // A restart drops the old timer first. Overwriting the handle would leave the old timer
    // running with nothing in the context to stop it by.
    if (ctxt->m_timer_WF_M7 != nullptr)
        stop_WF_M7_timer(ctxt);
    // The wait depends on how many HARQ transmissions the default M6 allows; without a default M6
    // the count is 0, in line with the zeros from get_poll_const_info.
    const uint32_t harq =
        m_default_m6 != nullptr
            ? m_default_m6->m_radioResourceConfigDedicated.mac_MainConfig.u.explicitValue.maxHARQ_Tx
            : 0;
    ctxt->m_timeout_WF_M7 = rrc_wf_m7_timeout(get_poll_const_info(), harq, gatewaySystemDB.m_num_sf,
                                              ctxt->m_tier_depth);
    // A computed timeout of 0 means no supervision: nothing is started, and the handle is not set
    // here. Any earlier timer has been stopped by then, so a restart can end with none running.
    if (ctxt->m_timeout_WF_M7 == 0)
        return;
    ctxt->m_timer_WF_M7_start_time = sample_time();
    ctxt->m_timer_WF_M7 =
        start_device_timer(RRC_TIMER_WF_M7, ctxt->m_timeout_WF_M7, rnti, __func__);
    mw_print(RRC_PRINT_BLK, TST_TMR, "%s] M6 r=0x%x %s timeout=%d\n", __func__, rnti,
             RrcTimeText(ctxt->m_timer_WF_M7_start_time).text, ctxt->m_timeout_WF_M7);
}

void GatewayRrc::stop_WF_M7_timer(RrcContext* ctxt) {
    if (ctxt == nullptr)
        return;
    if (ctxt->m_timer_WF_M7 == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] m_timer_WF_M7 = NULL\n", __func__);
        return;
    }
    // A timer that has fired but whose expiry is still queued is logged as abnormal, then released
    // like a running one. The queued expiry later fails the handle comparison in
    // timeout_WF_M7_timer and does nothing. The other stop functions follow the same pattern.
    if (ctxt->m_timer_WF_M7->GetIsTimeout())
        mw_print(RRC_PRINT_BLK, ABN_TMR, "stop r=0x%x is_timeout=1\n", ctxt->m_crnti);
    else
        mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "stop TIMER_M6 r=0x%x\n", ctxt->m_crnti);
    rrc_release_timer(ctxt->m_timer_WF_M7);
}

void GatewayRrc::start_T330(RrcContext* ctxt) {
    if (ctxt == nullptr)
        return;
    if (ctxt->m_T330 != nullptr)
        stop_T330(ctxt);
    // The duration and the start time are kept in the context next to the handle because the stop
    // and expiry functions print them. They serve the log here; whether T330 runs is told by
    // m_T330 alone.
    ctxt->m_timeout_T330 = get_T330_timeout();
    ctxt->m_T330_start_time = sample_time();
    ctxt->m_T330 =
        start_device_timer(RRC_TIMER_T330, ctxt->m_timeout_T330, ctxt->m_crnti, __func__);
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES | ABN_TMR, "%s] r=0x%x T330=0x%x to=%d %s\n", __func__,
             ctxt->m_crnti, rrc_handle_of(ctxt->m_T330), ctxt->m_timeout_T330,
             RrcTimeText(ctxt->m_T330_start_time).text);
}

void GatewayRrc::stop_T330(RrcContext* ctxt) {
    if (ctxt == nullptr)
        return;
    // Stopping a timer that does not run is harmless but logged as abnormal, since the caller
    // expected one. Code that cannot know should test the handle first, as start_T330 does.
    if (ctxt->m_T330 == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] tmr=0 r=0x%x\n", __func__, ctxt->m_crnti);
        return;
    }
    if (ctxt->m_T330->GetIsTimeout())
        mw_print(RRC_PRINT_BLK, ABN_TMR, "%s] r=0x%x is_timeout=1 timeout=%d\n", __func__,
                 ctxt->m_crnti, ctxt->m_timeout_T330);
    else
        mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "%s] T330=0x%x r=0x%x to=%d %s\n", __func__,
                 rrc_handle_of(ctxt->m_T330), ctxt->m_crnti, ctxt->m_timeout_T330,
                 RrcTimeText(ctxt->m_T330_start_time).text);
    rrc_release_timer(ctxt->m_T330);
}

// A re-establishment the MAC started ends when the device has resumed; a device that never
// completes it is released as after T330 (the same wait: its random access and the retries of
// its complete).
void GatewayRrc::start_mac_reest_timer(RrcContext* ctxt) {
    if (ctxt == nullptr)
        return;
    if (ctxt->m_timer_MacReest != nullptr)
        stop_mac_reest_timer(ctxt);
    ctxt->m_timeout_MacReest = get_T330_timeout();
    ctxt->m_MacReest_start_time = sample_time();
    ctxt->m_timer_MacReest =
        start_device_timer(RRC_TIMER_MAC_REEST, ctxt->m_timeout_MacReest, ctxt->m_crnti, __func__);
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES | MW_MASK_TMR, "%s] r=0x%x tmr=0x%x to=%d %s\n", __func__,
             ctxt->m_crnti, rrc_handle_of(ctxt->m_timer_MacReest), ctxt->m_timeout_MacReest,
             RrcTimeText(ctxt->m_MacReest_start_time).text);
}

void GatewayRrc::stop_mac_reest_timer(RrcContext* ctxt) {
    // Unlike stop_T330, this returns without a log line when no timer runs, so it can be called
    // for a device that has no re-establishment under way.
    if (ctxt == nullptr || ctxt->m_timer_MacReest == nullptr)
        return;
    if (ctxt->m_timer_MacReest->GetIsTimeout())
        mw_print(RRC_PRINT_BLK, ABN_TMR, "%s] r=0x%x is_timeout=1 timeout=%d\n", __func__,
                 ctxt->m_crnti, ctxt->m_timeout_MacReest);
    else
        mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "%s] tmr=0x%x r=0x%x to=%d %s\n", __func__,
                 rrc_handle_of(ctxt->m_timer_MacReest), ctxt->m_crnti, ctxt->m_timeout_MacReest,
                 RrcTimeText(ctxt->m_MacReest_start_time).text);
    rrc_release_timer(ctxt->m_timer_MacReest);
}

void GatewayRrc::start_T331(RrcContext* ctxt) {
    if (ctxt == nullptr)
        return;
    if (ctxt->m_T331 != nullptr)
        stop_T331(ctxt);
    // T331 is derived from the poll constants alone; the MIB values that go into T330 play no
    // part.
    ctxt->m_timeout_T331 = rrc_t331_timeout(get_poll_const_info());
    ctxt->m_T331_start_time = sample_time();
    ctxt->m_T331 =
        start_device_timer(RRC_TIMER_T331, ctxt->m_timeout_T331, ctxt->m_crnti, __func__);
    mw_print(RRC_PRINT_BLK, TST_TMR, "%s] T331=0x%x r=0x%x l=%s %s timeout=%d\n", __func__,
             rrc_handle_of(ctxt->m_T331), ctxt->m_crnti, link_text(ctxt->m_link),
             RrcTimeText(ctxt->m_T331_start_time).text, ctxt->m_timeout_T331);
}

void GatewayRrc::stop_T331(RrcContext* ctxt) {
    if (ctxt == nullptr)
        return;
    if (ctxt->m_T331 == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] tmr=0 r=0x%x\n", __func__, ctxt->m_crnti);
        return;
    }
    if (ctxt->m_T331->GetIsTimeout())
        mw_print(RRC_PRINT_BLK, ABN_TMR, "%s] r=0x%x is_timeout=1 timeout=%d\n", __func__,
                 ctxt->m_crnti, ctxt->m_timeout_T331);
    else
        mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "%s] T331=0x%x r=0x%x %s timeout=%d\n", __func__,
                 rrc_handle_of(ctxt->m_T331), ctxt->m_crnti,
                 RrcTimeText(ctxt->m_T331_start_time).text, ctxt->m_timeout_T331);
    rrc_release_timer(ctxt->m_T331);
    // The duration is cleared together with the timer, after the log line above has printed it.
    // timeout_T331 does the same, so a nonzero m_timeout_T331 goes with a T331 that was started
    // and has neither been stopped nor expired.
    ctxt->m_timeout_T331 = 0;
}

void GatewayRrc::start_conn_rel_timer(RrcContext* ctxt) {
    if (ctxt == nullptr)
        return;
    if (ctxt->m_timer_Rel != nullptr)
        stop_conn_rel_timer(ctxt);
    ctxt->m_timeout_Rel = m_default_m6 != nullptr ? rrc_conn_rel_timeout(*m_default_m6) : 0;
    ctxt->m_timer_Rel =
        start_device_timer(RRC_TIMER_CONN_REL, ctxt->m_timeout_Rel, ctxt->m_crnti, __func__);
    mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "%s] TIMER_CON_REL r=0x%x time=%d\n", __func__,
             ctxt->m_crnti, ctxt->m_timeout_Rel);
}

void GatewayRrc::stop_conn_rel_timer(RrcContext* ctxt) {
    if (ctxt == nullptr)
        return;
    if (ctxt->m_timer_Rel == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x no release timer runs\n", __func__,
                 ctxt->m_crnti);
        return;
    }
    if (ctxt->m_timer_Rel->GetIsTimeout())
        mw_print(RRC_PRINT_BLK, ABN_TMR, "%s] r=0x%x is_timeout=1  timeout=%d\n", __func__,
                 ctxt->m_crnti, ctxt->m_timeout_Rel);
    else
        mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "%s] tmr=0x%x r=0x%x timeout=%d\n", __func__,
                 rrc_handle_of(ctxt->m_timer_Rel), ctxt->m_crnti, ctxt->m_timeout_Rel);
    rrc_release_timer(ctxt->m_timer_Rel);
}

void GatewayRrc::start_RelCmd_timer(RrcContext* ctxt) {
    if (ctxt == nullptr)
        return;
    if (ctxt->m_timer_RelCmd != nullptr)
        stop_RelCmd_timer(ctxt);
    // This wait is a fixed constant, not derived from the default M6, so it is the same for each
    // device and does not follow configuration changes.
    ctxt->m_timeout_RelCmd = RRC_REL_CMD_TIMEOUT;
    ctxt->m_timer_RelCmd_start_time = sample_time();
    ctxt->m_timer_RelCmd =
        start_device_timer(RRC_TIMER_REL_CMD, ctxt->m_timeout_RelCmd, ctxt->m_crnti, __func__);
    mw_print(RRC_PRINT_BLK, ABN_TMR, RRC_RED "%s] t=0x%x to=%d %s\n" RRC_RESET, __func__,
             rrc_handle_of(ctxt->m_timer_RelCmd), ctxt->m_timeout_RelCmd,
             RrcTimeText(ctxt->m_timer_RelCmd_start_time).text);
}

void GatewayRrc::stop_RelCmd_timer(RrcContext* ctxt) {
    if (ctxt == nullptr)
        return;
    if (ctxt->m_timer_RelCmd == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x no release command timer runs\n", __func__,
                 ctxt->m_crnti);
        return;
    }
    if (ctxt->m_timer_RelCmd->GetIsTimeout())
        mw_print(RRC_PRINT_BLK, ABN_TMR, "%s] r=0x%x is_timeout=1  to=%d\n", __func__,
                 ctxt->m_crnti, ctxt->m_timeout_RelCmd);
    else
        mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "%s] t=0x%x r=0x%x to=%d %s\n", __func__,
                 rrc_handle_of(ctxt->m_timer_RelCmd), ctxt->m_crnti, ctxt->m_timeout_RelCmd,
                 RrcTimeText(ctxt->m_timer_RelCmd_start_time).text);
    rrc_release_timer(ctxt->m_timer_RelCmd);
}

// Supervises the release of one device through PDCP, RLC and MAC. There is no separate stop
// function in this group, so a restart releases the old handle directly.
void GatewayRrc::start_release_chain_timer(RrcContext* ctxt) {
    if (ctxt == nullptr)
        return;
    if (ctxt->m_timer_RelChain != nullptr)
        rrc_release_timer(ctxt->m_timer_RelChain);
    // The chain starts at its first layer. If the timer expired with the step still 0,
    // timeout_release_chain would name PDCP as the missing layer and ask from there down.
    ctxt->m_release_step = 0;
    ctxt->m_timer_RelChain =
        start_device_timer(RRC_TIMER_REL_CHAIN, RRC_REL_CHAIN_TIMEOUT, ctxt->m_crnti, __func__);
    mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "%s] r=0x%x to=%d\n", __func__, ctxt->m_crnti,
             RRC_REL_CHAIN_TIMEOUT);
}

// ---------------------------------------------------------------------------------------------
// Expiries: each acts only on the context's current handle of its timer.
// ---------------------------------------------------------------------------------------------

RrcContext* GatewayRrc::expired_ctxt(MwMsgBlock* mblk, const MwTimerData** td, const char* func) {
    // The timer record is handed out through td even when no context is found, and the caller
    // compares it with the context's own handle. A null return covers both a block without a
    // record and a device that is gone, and callers must stop there.
    const MwTimerData* t = rrc_timer_of(mblk);
    *td = t;
    if (t == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] no timer record\n", func);
        return nullptr;
    }
    // The device is gone (its context was removed): the expiry only logs.
    return GetRrcContext(static_cast<uint16_t>(t->GetParam().val[0]), 1, func, __LINE__);
}

void GatewayRrc::timeout_WF_M7_timer(MwMsgBlock* mblk) {
    const MwTimerData* td = nullptr;
    RrcContext* ctxt = expired_ctxt(mblk, &td, __func__);
    if (ctxt == nullptr)
        return;
    // The C-RNTI alone does not prove that the expiry is current. Say timer A fires and its block
    // waits in the queue while a restart stores timer B: when A's block is served, the context
    // holds B, the handles differ, and B keeps running untouched.
    if (ctxt->m_timer_WF_M7 != td) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x M6=0x%x tmr=0x%x\n", __func__,
                 ctxt->m_crnti, rrc_handle_of(ctxt->m_timer_WF_M7), rrc_handle_of(td));
        return;
    }
    // The handle is cleared before anything else is called. The refusal or the release below may
    // look at the context, and should not find a timer that is already spent.
    ctxt->m_timer_WF_M7 = nullptr;
    ctxt->m_timeout_WF_M7 = 0;
    mw_print(RRC_PRINT_BLK, TST_TMR, "%s] r=0x%x\n", __func__, ctxt->m_crnti);
    // A connected device's later registration that got no answer is refused: its M8 reports
    // the meters failed.
    if (ctxt->m_state == RRC_CONNECTED) {
        refuse_meter_registration(ctxt, __func__);
        return;
    }
    // A device that is not yet connected has nothing to fall back to when M7 does not come, so the
    // whole device is released by its C-RNTI instead of just the registration being refused.
    proc_rrc_pdcp_rnti_release_req(ctxt->m_crnti, 0);
}

void GatewayRrc::timeout_T330(MwMsgBlock* mblk) {
    const MwTimerData* td = nullptr;
    RrcContext* ctxt = expired_ctxt(mblk, &td, __func__);
    if (ctxt == nullptr)
        return;
    // A mismatch also covers a C-RNTI that has passed to another device: the lookup finds the new
    // holder's context, whose T330 is a different handle or null, so the old expiry cannot release
    // the new device.
    if (ctxt->m_T330 != td) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x T330=0x%x tmr=0x%x\n", __func__,
                 ctxt->m_crnti, rrc_handle_of(ctxt->m_T330), rrc_handle_of(td));
        return;
    }
    // The duration, start time and cause stay in the context, and the log line below still needs
    // them. Only the handle marks the timer as over.
    ctxt->m_T330 = nullptr;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES | ABN_TMR, "%s] r=0x%x to=%d %s cause=%s\n", __func__,
             ctxt->m_crnti, ctxt->m_timeout_T330, RrcTimeText(ctxt->m_T330_start_time).text,
             get_rrc_reest_t330_cause_type(ctxt->m_t330_cause));
    proc_rrc_pdcp_rnti_release_req(ctxt->m_crnti, 0);
}

void GatewayRrc::timeout_mac_reest_timer(MwMsgBlock* mblk) {
    const MwTimerData* td = nullptr;
    RrcContext* ctxt = expired_ctxt(mblk, &td, __func__);
    if (ctxt == nullptr)
        return;
    if (ctxt->m_timer_MacReest != td) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x MacReest=0x%x tmr=0x%x\n", __func__,
                 ctxt->m_crnti, rrc_handle_of(ctxt->m_timer_MacReest), rrc_handle_of(td));
        return;
    }
    // From here on the device counts as having no re-establishment timer, so the release that
    // follows has nothing of this kind left to stop.
    ctxt->m_timer_MacReest = nullptr;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES | ABN_TMR,
             "%s] r=0x%x to=%d %s re-establishment not completed\n", __func__, ctxt->m_crnti,
             ctxt->m_timeout_MacReest, RrcTimeText(ctxt->m_MacReest_start_time).text);
    proc_rrc_pdcp_rnti_release_req(ctxt->m_crnti, 0);
}

void GatewayRrc::timeout_T331(MwMsgBlock* mblk) {
    const MwTimerData* td = nullptr;
    RrcContext* ctxt = expired_ctxt(mblk, &td, __func__);
    if (ctxt == nullptr)
        return;
    if (ctxt->m_T331 != td) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x T331=0x%x tmr=0x%x\n", __func__,
                 ctxt->m_crnti, rrc_handle_of(ctxt->m_T331), rrc_handle_of(td));
        return;
    }
    ctxt->m_T331 = nullptr;
    mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "%s] r=0x%x %s timeout=%d\n", __func__, ctxt->m_crnti,
             RrcTimeText(ctxt->m_T331_start_time).text, ctxt->m_timeout_T331);
    ctxt->m_timeout_T331 = 0;
    // T331 runs on one device but its expiry may release another, the one noted in this context.
    // The reference is taken out and resolved again through context_of, because that device may
    // have gone in the meantime; in that case nothing is released. An rnti of 0 means none was
    // noted, which is logged.
    const RrcContextRef dev = take_release_dev(ctxt);
    if (dev.rnti == 0)
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_PRI, "%s] r=0x%x l=%s rel_dev_rnti=0\n",
                 __func__, ctxt->m_crnti, link_text(ctxt->m_link));
    else if (RrcContext* c = context_of(dev, __func__))
        proc_rrc_pdcp_rnti_release_req(c->m_crnti, 0);
    // This runs in all three cases above, so a release command that was waiting goes on even when
    // no device was noted or the noted one is gone.
    send_waiting_release_command(ctxt);
}

void GatewayRrc::timeout_conn_rel_timer(MwMsgBlock* mblk) {
    const MwTimerData* td = nullptr;
    RrcContext* ctxt = expired_ctxt(mblk, &td, __func__);
    if (ctxt == nullptr)
        return;
    // The same handle test as for T330: a connection release timer that was stopped or restarted
    // after it fired must not release the device.
    if (ctxt->m_timer_Rel != td) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x Rel=0x%x tmr=0x%x\n", __func__,
                 ctxt->m_crnti, rrc_handle_of(ctxt->m_timer_Rel), rrc_handle_of(td));
        return;
    }
    ctxt->m_timer_Rel = nullptr;
    mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "%s] r=0x%x\n", __func__, ctxt->m_crnti);
    proc_rrc_pdcp_rnti_release_req(ctxt->m_crnti, 0);
}

void GatewayRrc::start_dereg_cmd_timer(RrcContext* ctxt) {
    if (ctxt == nullptr)
        return;
    if (ctxt->m_timer_DeregCmd != nullptr)
        rrc_release_timer(ctxt->m_timer_DeregCmd);
    // The device gets the same wait as under T330. The value is held in a local because no later
    // function prints it, so the context keeps only the handle.
    const uint32_t timeout = get_T330_timeout();
    ctxt->m_timer_DeregCmd =
        start_device_timer(RRC_TIMER_DEREG_CMD, timeout, ctxt->m_crnti, __func__);
    mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "%s] r=0x%x to=%d\n", __func__, ctxt->m_crnti, timeout);
}

// Quiet when there is no context or no timer, so callers need not know whether a deletion was
// commanded.
void GatewayRrc::stop_dereg_cmd_timer(RrcContext* ctxt) {
    if (ctxt != nullptr && ctxt->m_timer_DeregCmd != nullptr)
        rrc_release_timer(ctxt->m_timer_DeregCmd);
}

// The device never completed the deletion the gateway commanded: it may still send on the
// meters' slots, which the gateway cannot take back from it otherwise; it is released.
void GatewayRrc::timeout_dereg_cmd_timer(MwMsgBlock* mblk) {
    const MwTimerData* td = nullptr;
    RrcContext* ctxt = expired_ctxt(mblk, &td, __func__);
    if (ctxt == nullptr)
        return;
    // If the device completed the deletion after the timer fired but before this block was served,
    // the stop has already taken the handle away. The test then fails and the device is not
    // released.
    if (ctxt->m_timer_DeregCmd != td) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x DeregCmd=0x%x tmr=0x%x\n", __func__,
                 ctxt->m_crnti, rrc_handle_of(ctxt->m_timer_DeregCmd), rrc_handle_of(td));
        return;
    }
    ctxt->m_timer_DeregCmd = nullptr;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_TMR,
             "%s] r=0x%x equip=0x%x never completed the meters' deregistration, released\n",
             __func__, ctxt->m_crnti, ctxt->m_equipmentId);
    proc_rrc_pdcp_rnti_release_req(ctxt->m_crnti, 0);
}

void GatewayRrc::timeout_RelCmd_timer(MwMsgBlock* mblk) {
    const MwTimerData* td = nullptr;
    RrcContext* ctxt = expired_ctxt(mblk, &td, __func__);
    if (ctxt == nullptr)
        return;
    // This line is printed before the handle test, so it also appears for a stale expiry. It is
    // the error line after it that tells the two apart; the duration and time shown belong to the
    // context's latest start.
    mw_print(RRC_PRINT_BLK, TST_TMR, "%s] r=0x%x to=%d %s\n", __func__, ctxt->m_crnti,
             ctxt->m_timeout_RelCmd, RrcTimeText(ctxt->m_timer_RelCmd_start_time).text);
    if (ctxt->m_timer_RelCmd != td) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x RelCmd=0x%x tmr=0x%x\n", __func__,
                 ctxt->m_crnti, rrc_handle_of(ctxt->m_timer_RelCmd), rrc_handle_of(td));
        return;
    }
    ctxt->m_timer_RelCmd = nullptr;
    // The expiry sends the release command to the device and does not release the context itself.
    // The handle is null by now, so a new start from within that call would not try to stop the
    // old timer.
    sndDeviceReleaseCommand(ctxt, 2);
}

// A layer that never answered the release: it is asked once more, so that none keeps an
// entity (or the MAC the device's CQI and SR polls) for a context that is gone, and the layers
// below it are asked all the same (the MAC only when it was not asked yet); the device's
// resources and context are freed as the MAC's answer frees them. The answers still to come
// answer requests of a context gone: they start nothing, whatever device holds the C-RNTI by
// then.
void GatewayRrc::timeout_release_chain(MwMsgBlock* mblk) {
    const MwTimerData* td = nullptr;
    RrcContext* ctxt = expired_ctxt(mblk, &td, __func__);
    if (ctxt == nullptr)
        return;
    if (ctxt->m_timer_RelChain != td) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x RelChain=0x%x tmr=0x%x\n", __func__,
                 ctxt->m_crnti, rrc_handle_of(ctxt->m_timer_RelChain), rrc_handle_of(td));
        return;
    }
    ctxt->m_timer_RelChain = nullptr;
    static const char* const missing[] = {"PDCP", "RLC", "MAC"};
    // The step is capped at 2 because it indexes the three names in missing and is also where the
    // loop starts. A step of 1 reports RLC and asks RLC and then MAC; a step of 5 is treated as 2
    // and concerns the MAC alone.
    const uint8_t step = ctxt->m_release_step < 2 ? ctxt->m_release_step : 2;
    mw_print(RRC_PRINT_BLK, MW_MASK_ERR | MW_MASK_TMR,
             RRC_RED "%s] r=0x%x no release answer from %s in %d ms, forced\n" RRC_RESET, __func__,
             ctxt->m_crnti, missing[step], RRC_REL_CHAIN_TIMEOUT);
    // The C-RNTI and link are copied before the requests go out, so the loop and the final call
    // work from fixed values and do not read them again from a context that is being torn down.
    const uint16_t rnti = ctxt->m_crnti;
    const uint8_t link = ctxt->m_link;
    // The order runs from the layer that failed to answer down to the MAC. With step 0 and a MAC
    // not yet asked, all three get a request; with step 2 and a MAC asked once, the loop sends
    // nothing and only the freeing below remains.
    for (uint8_t layer = step; layer < rrc_release_layers; ++layer) {
        // The MAC is asked once for a C-RNTI: it has released it (its answer is late) and
        // may hold it for another random access by now.
        if (layer == rrc_release_mac && ctxt->m_release_asked[rrc_release_mac] > 0) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                     "%s] r=0x%x the MAC was asked already: not asked again\n", __func__, rnti);
            continue;
        }
        ask_release(static_cast<RrcReleaseLayer>(layer), rnti, link);
    }
    // This comes last because the context is given up here; ctxt must not be used after it. It
    // does not wait for answers to the requests just sent.
    free_released_context(ctxt, link);
}

// ---------------------------------------------------------------------------------------------
// The message-pool report, which nothing arms, and the re-attach timers.
// ---------------------------------------------------------------------------------------------

void GatewayRrc::Start_Timer_Show_MsgBlockPool() {
    // The handle is not kept, so this report cannot be stopped through the class once started. A
    // second start would add a second, independent cycle.
    StartTimer(RRC_TIMER_SHOW_MSG_POOL, RRC_MSG_POOL_REPORT_TIMEOUT, nullptr, 1);
}

// Each expiry prints the pool and arms the next one, so a single start keeps the report going for
// as long as StartTimer succeeds.
void GatewayRrc::Timer_Show_MsgBlockPool_TimeOut(MwMsgBlock*) {
    t_mbp_cmd(nullptr, 0, nullptr);
    Start_Timer_Show_MsgBlockPool();
}

// The table has no key of its own: the equipment is read from the parameters of the timer in each
// slot. Null slots are skipped, so gaps may occur anywhere. It returns -1 when the equipment has
// no timer, and callers must check that before using the result as an index.
int GatewayRrc::re_attach_slot(uint32_t equip_id) const {
    for (int i = 0; i < RRC_MAX_CONTEXT; ++i) {
        const MwTimerData* t = m_re_attach_timer[i];
        if (t != nullptr && t->GetParam().num >= 1 && t->GetParam().val[0] == equip_id)
            return i;
    }
    return -1;
}

// Returns true only when a timer now guards the equipment's slots. False means that nothing will
// expire later to give them back, so the caller must not keep them reserved.
bool GatewayRrc::Start_Timer_Re_Attach(RrcContext* ctxt) {
    // With a period of 0 the wait would have no length, and with the mode off no slots are kept
    // for a return. These cases leave an existing timer of the equipment as it was.
    if (_sps_period == 0 || ctxt == nullptr || !m_re_attach_mode.load())
        return false;
    bool has_slots = false;
    // Only the bearers from the first meter channel up are looked at, and one with at least one
    // slot group is enough to end the search. A device without any has nothing worth keeping.
    for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER && !has_slots; ++lc)
        has_slots =
            ctxt->m_radioBearer[lc] != nullptr && ctxt->m_radioBearer[lc]->m_numOfSlotGroup > 0;
    if (!has_slots)
        return false;
    const uint32_t equip_id = ctxt->m_equipmentId;
    // One timer per equipment: a later release keeps its slots from now on.
    if (re_attach_slot(equip_id) >= 0)
        Stop_Timer_Re_Attach(equip_id);
    // The lowest empty slot is taken. If the table is full, free_slot stays -1 and no timer is
    // started at all, because its handle would have nowhere to be recorded and its expiry would be
    // dropped as stale.
    int free_slot = -1;
    for (int i = 0; i < RRC_MAX_CONTEXT && free_slot < 0; ++i)
        if (m_re_attach_timer[i] == nullptr)
            free_slot = i;
    // The wait is one SPS period converted from frames to milliseconds, so it grows in step with
    // the period: twice the period gives twice the wait.
    const uint32_t duration = _sps_period * RRC_RE_ATTACH_MS_PER_FRAME;
    MwTimerParam param = {};
    param.num = 1;
    // The equipment id is used here instead of the C-RNTI, since the device's context goes away
    // while the timer runs. Both re_attach_slot and the expiry rely on finding it in val[0].
    param.val[0] = equip_id;
    MwTimerData* t =
        free_slot >= 0 ? StartTimer(RRC_TIMER_RE_ATTACH, duration, &param, 1) : nullptr;
    if (t == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                 RRC_RED "%s] r=0x%x equip_id=0x%x timer not started, slots freed\n" RRC_RESET,
                 __func__, ctxt->m_crnti, equip_id);
        return false;
    }
    // The handle is recorded only after a successful start, so a slot that is not null stands for
    // a timer that was really started.
    m_re_attach_timer[free_slot] = t;
    mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "start TIMER_RE_ATTACH i=%d r=0x%x equip_id=0x%x to=%d\n",
             free_slot, ctxt->m_crnti, equip_id, duration);
    return true;
}

// Returns 0 when a timer was released and -1 when the equipment had none. It touches the timer
// only; giving the kept slots back is a separate call, as release_sps_re_attach_items makes.
int GatewayRrc::Stop_Timer_Re_Attach(uint32_t equip_id) {
    const int i = re_attach_slot(equip_id);
    if (i < 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "TIMER_RE_ATTACH is NULL, equip_id=0x%x\n", equip_id);
        return -1;
    }
    // One that fired already is not stopped: its expiry, served later, finds no slot.
    rrc_release_timer(m_re_attach_timer[i]);
    mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "stop TIMER_RE_ATTACH i=%d equip_id=0x%x\n", i, equip_id);
    return 0;
}

void GatewayRrc::Timer_Re_Attach_TimeOut(MwMsgBlock* mblk) {
    const MwTimerData* td = rrc_timer_of(mblk);
    if (td == nullptr)
        return;
    // The id is read from the expired timer itself, so the slots can be given back even though no
    // device context exists any more.
    const uint32_t equip_id = td->GetParam().val[0];
    // Only the equipment's current timer: one stopped after it fired finds no slot.
    int slot = -1;
    for (int i = 0; i < RRC_MAX_CONTEXT && slot < 0; ++i)
        if (m_re_attach_timer[i] == td)
            slot = i;
    if (slot < 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] equip_id=0x%x tmr=0x%x stale\n", __func__,
                 equip_id, rrc_handle_of(td));
        return;
    }
    // The slot is emptied before the resources go back, so the equipment no longer counts as
    // waiting and the entry can serve another one. A stale expiry never gets this far, which keeps
    // it from freeing slots that a newer timer still guards.
    m_re_attach_timer[slot] = nullptr;
    m_gatewayResourceMap.release_re_attach_sps_resource__with_equip_id(equip_id);
    mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "expire TIMER_RE_ATTACH equip_id=0x%x\n", equip_id);
}
