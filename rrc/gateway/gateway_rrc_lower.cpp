// The gateway RRC towards RLC and PDCP: the meter information request and the handlers of their
// responses and indications, which string the establishment, meter, release and
// re-establishment chains together (the requests themselves are the base's,
// rrc_rlc_pdcp_requests.cpp).
#include <string.h>

#include "gateway_rrc.h"
#include "mw_msg_block.h"
#include "pdcp_msg.h"
#include "rlc_msg.h"
#include "rlc_types.h"
#include "rrc_code_tables.h"
#include "rrc_msg.h"
#include "rrc_print.h"
#include "rrc_request.h"
#include "rrc_text.h"

#define RRC_RED "\033[1;31m"
#define RRC_RESET "\033[0m"

namespace {

// The t-Reordering code of an RLC configuration of any mode.
uint32_t reordering_code(const RlcConfig& rc) {
    // The mode tag tells which union member holds the code. Values other than 3 and 4 are read as
    // acknowledged mode, so a further unacknowledged type would need its own case here.
    switch (rc.t) {
        case 3:
            return rc.u.um_Uni_Directional_DL.t_Reordering;
        case 4:
            return rc.u.um_Bi_Directional.t_Reordering;
        default:
            return rc.u.am.t_Reordering;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The gateway's meter information to RLC (the other requests are the base's).
// ---------------------------------------------------------------------------------------------

int GatewayRrc::snd_rrc_rlc_meter_info_req(uint16_t rnti, uint8_t link) {
    // Runs as the step after PDCP's meter information answer. rcv_link_rsp ignores the returned
    // value, so a -1 here ends the chain with no further request.
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    // The copy exists from the M5 until the M7 that follows a sent M6, where drop_configuration()
    // frees it. Outside that span there is nothing to read the RLC settings from.
    if (ctxt->m_rrcConnectionConfiguration == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x no connection configuration\n", __func__,
                 rnti);
        return -1;
    }
    MwMsgBlock* mblk = nullptr;
    // req is the typed view of the message that mblk carries: the fields are written through req,
    // and mblk is what goes to the RLC task.
    auto* req = rrc_link_request<rrc_rlc_meter_info_req_t>(&mblk, rnti, link,
                                                           RRC_RLC_METER_INFO_REQ, __func__);
    if (req == nullptr)
        return -1;
    const RlcConfig& rc =
        ctxt->m_rrcConnectionConfiguration->m_radioResourceConfigDedicated.sps_Config.rlc_Config;
    req->rlc_config__ex.t = rlc_config_type_um_rx;
    // The configuration holds a table code, not a time. The value looked up for it is multiplied
    // by 50, so a table value of 4 is sent as 200.
    req->rlc_config__ex.u.um_rx__ex.t_reordering =
        50u * rrc_code(tbl_reordering_timeout, reordering_code(rc));
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "-> RRC_RLC_METER_INFO_REQ r=0x%x\n", rnti);
    return send_to(m_ports.rlc_task, mblk, __func__);
}

// ---------------------------------------------------------------------------------------------
// Handlers of RLC and PDCP responses.
// ---------------------------------------------------------------------------------------------

void GatewayRrc::rcv_rlc_rrc_meter_add_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<rlc_rrc_meter_add_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- RLC_RRC_METER_ADD_RSP r=0x%x l=%s lcid=%d\n",
             rsp->rnti, get_rrc_link(rsp->link), rsp->lc_id);
    RrcContext* ctxt = nullptr;
    if (rsp->result != 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] fail\n", __func__);
        ctxt = GetRrcContext(rsp->rnti, rsp->link, 1, __FILE__, __LINE__);
        // A failure counts only for the bearer whose RLC answer is awaited, which is the one at
        // _pdcp_config. A late failure from an earlier attempt would otherwise refuse meters that
        // are being added now.
        if (ctxt != nullptr && !is_releasing(ctxt, __func__) &&
            !meter_answer_out_of_turn(ctxt, rsp->lc_id, _pdcp_config, __func__))
            refuse_meter_registration(ctxt, __func__);
        return;
    }
    // Success needs no check of its turn here, because meter_add_step makes the same check before
    // it changes the bearer.
    ctxt = GetRrcContext(rsp->rnti, rsp->link, 1, __FILE__, __LINE__);
    if (ctxt != nullptr && !is_releasing(ctxt, __func__))
        meter_add_step(ctxt, rsp->lc_id);
}

// Meters are added one at a time. The lcid is noted before the request goes out, since
// meter_answer_out_of_turn compares the answers of both PDCP and RLC with it.
void GatewayRrc::ask_meter_add(RrcContext* ctxt, uint8_t lcid) {
    ctxt->m_meter_add_lcid = lcid;
    snd_rrc_pdcp_meter_add_req(ctxt, lcid);
}

// Tells whether an add answer must be dropped. The answer is in turn when the bearer is _normal,
// stands at add_state (0 for PDCP's answer, _pdcp_config for RLC's) and is the one asked for last.
// With m_meter_add_lcid at 5, an answer for an existing bearer 6 gives true.
bool GatewayRrc::meter_answer_out_of_turn(const RrcContext* ctxt, uint8_t lc_id, uint8_t add_state,
                                          const char* func) {
    // lc_id comes from a message, so it is checked against the array size before it is used as an
    // index.
    const RadioBearer* rb = lc_id < RRC_MAX_RADIO_BEARER ? ctxt->m_radioBearer[lc_id] : nullptr;
    // A missing bearer gives false, not true: meter_add_step has already logged and returned in
    // that case, while the failure handlers go on to refuse the registration.
    if (rb == nullptr ||
        (rb->m_state == _normal && rb->m_addState == add_state && lc_id == ctxt->m_meter_add_lcid))
        return false;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x lcid=%d waits for no such answer, dropped\n",
             func, ctxt->m_crnti, lc_id);
    return true;
}

void GatewayRrc::rcv_pdcp_rrc_meter_add_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<pdcp_rrc_meter_add_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    // Only the answer the bearer waits for moves its registration on: a late or repeated one
    // would start a second chain.
    const RrcContext* waiting = GetRrcContext(rsp->rnti, rsp->link, 0, __FILE__, __LINE__);
    // A context that is not found does not hold a successful answer back: the base handler gets it
    // as well. An answer out of turn stops here.
    if (rsp->result == 0) {
        if (waiting == nullptr || !meter_answer_out_of_turn(waiting, rsp->lc_id, 0, __func__))
            Rrc::rcv_pdcp_rrc_meter_add_rsp(mblk);
        return;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- PDCP_RRC_METER_ADD_RSP r=0x%x l=%s lcid=%d\n",
             rsp->rnti, get_rrc_link(rsp->link), rsp->lc_id);
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] fail r=0x%x\n", __func__, rsp->rnti);
    // waiting is a const view of the context. Refusing the registration changes the context, so a
    // writable pointer is fetched.
    RrcContext* ctxt = GetRrcContext(rsp->rnti, rsp->link, 1, __FILE__, __LINE__);
    if (ctxt != nullptr && !is_releasing(ctxt, __func__) &&
        !meter_answer_out_of_turn(ctxt, rsp->lc_id, 0, __func__))
        refuse_meter_registration(ctxt, __func__);
}

// The entities PDCP and RLC made for meters added before the refusal stay until the device's
// release, which the M8's failed meters bring about once it is delivered.
void GatewayRrc::refuse_meter_registration(RrcContext* ctxt, const char* func) {
    // One refused meter fails the registration as a whole: each meter bearer in state _normal is
    // turned into a failed meter, including those that both layers have already added.
    int refused = 0;
    for (int lcid = RRC_FIRST_METER_LCID; lcid < RRC_MAX_RADIO_BEARER; ++lcid) {
        const RadioBearer* rb = ctxt->m_radioBearer[lcid];
        if (rb == nullptr || rb->m_state != _normal)
            continue;
        const int idx = lcid - RRC_FIRST_METER_LCID;
        // The SPS resource is given back before DeleteMeterSPS, because the release reads the
        // entry that the deletion removes.
        if (MeterSPSInfo* ms = ctxt->m_meterSPS[idx]) {
            release_sps_resource__with_lcid(ctxt, ms, 0);
            ctxt->DeleteMeterSPS(idx);
        }
        // The meter id has to be copied into the failed list before DeleteRadioBearer below, as rb
        // must not be used after that call. AddFailMeter may return null, and then no id is
        // recorded.
        if (Meter_RegistrationFailed* fm = ctxt->AddFailMeter())
            fm->m_meterID = rb->m_meterID;
        ctxt->m_numOfFailMeter++;
        ctxt->DeleteRadioBearer(_opt_lc_id, static_cast<uint32_t>(lcid));
        // The guard keeps the count from going below zero when it is already out of step with the
        // bearers.
        if (ctxt->m_num_of_total_meter > 0)
            ctxt->m_num_of_total_meter--;
        ++refused;
    }
    // No bearer is waited for any longer. The next ask_meter_add sets the lcid again.
    ctxt->m_meter_add_lcid = 0;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x meters refused=%d\n", func, ctxt->m_crnti,
             refused);
    // With nothing refused there is nothing to report, so a repeated failure does not send a
    // second M8.
    if (refused == 0)
        return;
    // A connected device's registration ends with this M8 (a first one's device goes on under
    // its supervision until the M8 is delivered).
    if (ctxt->m_state == RRC_CONNECTED && ctxt->m_timer_WF_M7 != nullptr)
        stop_WF_M7_timer(ctxt);
    // Both calls come after the deletions, so that they work on the meters that remain;
    // meter_delete_step ends with the same pair. The M8 is sent last, once the lists and counts
    // are final.
    set_first_sps_frame(ctxt);
    mark_last_meter_bearer(ctxt);
    ctxt->m_num_of_reg_meter = 0;
    sndMeterRegisterResponse(ctxt);
}

// Moves a registration on after RLC has added a meter. A bearer's m_addState runs from 0 (not
// answered by PDCP) through _pdcp_config (RLC's answer awaited) to _rlc_config (added). With three
// meters of which the first is just added, cnt is 1, pending is 2 and next is the second; when the
// third is added, pending is 0 and the response is made.
void GatewayRrc::meter_add_step(RrcContext* ctxt, uint8_t lc_id) {
    // The bearer is looked up before the turn check, because that check lets a missing bearer
    // pass.
    RadioBearer* rb = bearer_of(ctxt, lc_id, __func__);
    if (rb == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] bearer_ctxt is NULL r=0x%x lcid=%d\n", __func__,
                 ctxt->m_crnti, lc_id);
        return;
    }
    if (meter_answer_out_of_turn(ctxt, lc_id, _pdcp_config, __func__))
        return;
    // Set before the scan below, which has to count this bearer as added; otherwise pending would
    // not reach 0.
    rb->m_addState = _rlc_config;
    // The registration is complete once every meter being added is added, whichever request
    // asked for it.
    int cnt = 0;
    int pending = 0;
    RadioBearer* next = nullptr;
    for (int lcid = RRC_FIRST_METER_LCID; lcid < RRC_MAX_RADIO_BEARER; ++lcid) {
        RadioBearer* b = ctxt->m_radioBearer[lcid];
        if (b == nullptr || b->m_state != _normal)
            continue;
        if (b->m_addState == _rlc_config) {
            ++cnt;
            continue;
        }
        ++pending;
        // The lowest lcid still at 0 is taken. A bearer at _pdcp_config counts as pending but is
        // not asked for again, since its request is already with RLC.
        if (b->m_addState == 0 && next == nullptr)
            next = b;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_DBG, "cnt=%d add_num=%d\n", cnt, ctxt->m_num_of_reg_meter);
    // When meters are pending but next is null, nothing is sent: the answer still outstanding will
    // bring the chain back here.
    if (pending == 0) {
        ctxt->m_meter_add_lcid = 0;
        proc_makeMeterRegisterResponse(ctxt);
    } else if (next != nullptr) {
        ask_meter_add(ctxt, next->m_lcid);
    }
}

void GatewayRrc::rcv_pdcp_rrc_meter_del_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<pdcp_rrc_meter_del_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- PDCP_RRC_METER_DEL_RSP r=0x%x l=%s lcid=%d\n",
             rsp->rnti, get_rrc_link(rsp->link), rsp->lc_id);
    // A failure in PDCP is logged and the deletion goes on to RLC all the same, so the meter's
    // deregistration does not stall between the two layers.
    if (rsp->result != 0)
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "Recv PDCP Meter Delete Fail\n" RRC_RESET);
    RrcContext* ctxt = GetRrcContext(rsp->rnti, 0, __FILE__, __LINE__);
    if (ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] ctxt null r=0x%x\n", __func__, rsp->rnti);
        return;
    }
    RadioBearer* rb = bearer_of(ctxt, rsp->lc_id, __func__);
    if (rb == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                 RRC_RED "%s] bearer_ctxt is NULL(rnti=0x%03x lcid=%d)\n" RRC_RESET, __func__,
                 rsp->rnti, rsp->lc_id);
        return;
    }
    // Marked before the RLC request, so that meter_delete_step does not pick this bearer as one
    // still to be asked for.
    rb->m_delState = _pdcp_config;
    snd_rrc_rlc_meter_delete_req(rsp->rnti, rsp->link, rsp->lc_id);
}

void GatewayRrc::rcv_rlc_rrc_meter_del_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<rlc_rrc_meter_del_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- RLC_RRC_METER_DEL_RSP r=0x%x l=%s lcid=%d\n",
             rsp->rnti, get_rrc_link(rsp->link), rsp->lc_id);
    // Unlike a failure in PDCP, one in RLC cannot be passed over: the whole device is released
    // instead of the single meter.
    if (rsp->result != 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] fail r=0x%x\n", __func__, rsp->rnti);
        proc_rrc_pdcp_rnti_release_req(rsp->rnti, rsp->link);
        return;
    }
    RrcContext* ctxt = GetRrcContext(rsp->rnti, rsp->link, 1, __FILE__, __LINE__);
    if (ctxt != nullptr)
        meter_delete_step(ctxt, rsp->rnti, rsp->link, rsp->lc_id);
}

// Moves a deregistration on after RLC has deleted a meter. It counts the bearers in state _delete
// that RLC has finished and compares them with m_num_of_dereg_meter. With three to delete, the
// first answer gives cnt 1 and asks PDCP for the next bearer; the third gives cnt 3 and ends the
// deregistration.
void GatewayRrc::meter_delete_step(RrcContext* ctxt, uint16_t rnti, uint8_t link, uint8_t lc_id) {
    RadioBearer* rb = bearer_of(ctxt, lc_id, __func__);
    if (rb == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] bearer_ctxt=NULL r=0x%03x\n" RRC_RESET,
                 __func__, rnti);
        return;
    }
    rb->m_delState = _rlc_config;
    // Zero means that no deregistration is being counted. The bearer keeps its mark, but no
    // further request or answer follows from it.
    if (ctxt->m_num_of_dereg_meter == 0)
        return;
    int cnt = 0;
    const RadioBearer* next = nullptr;
    for (const RadioBearer* b : ctxt->m_radioBearer) {
        if (b == nullptr || b->m_state != _delete)
            continue;
        if (b->m_delState == _rlc_config)
            ++cnt;
        else if (b->m_delState == 0 && next == nullptr)
            next = b;
    }
    if (cnt != ctxt->m_num_of_dereg_meter) {
        // A null next means that the remaining bearers already have a request under way, whose
        // answers will lead back here.
        if (next != nullptr)
            snd_rrc_pdcp_meter_delete_req(rnti, link, next->m_lcid);
        return;
    }
    // The device's own request is answered (one complete, whatever deletion of the gateway's
    // command joined it); the device's complete of that command is not.
    const bool answer_device =
        ctxt->m_recvDeregisterReqFlag != 0 || ctxt->m_recvDeregisterCmpltFlag != 1;
    // Cleared only after answer_device has been worked out from them, so that the next
    // deregistration starts without flags left from this one. With the request flag at 0 and the
    // complete flag at 1 answer_device is false; other pairs, such as 1 and 1, make it true.
    ctxt->m_recvDeregisterReqFlag = 0;
    ctxt->m_recvDeregisterCmpltFlag = 0;
    // On this path the bearers and their SPS entries are not freed by this function; the loop
    // below serves the case in which no answer is owed.
    if (answer_device) {
        sndMeterDeregisterComplete(rnti);
        return;
    }
    for (int lcid = 0; lcid < RRC_MAX_RADIO_BEARER; ++lcid) {
        const RadioBearer* b = ctxt->m_radioBearer[lcid];
        if (b == nullptr || b->m_state != _delete)
            continue;
        // The SPS array starts at the first meter lcid, so a lower lcid would give a negative
        // index. Such a bearer is logged and still deleted.
        if (lcid >= RRC_FIRST_METER_LCID) {
            release_sps_resource__with_lcid(ctxt, ctxt->m_meterSPS[lcid - RRC_FIRST_METER_LCID], 0);
            ctxt->DeleteMeterSPS(lcid - RRC_FIRST_METER_LCID);
        } else
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x lcid=%d holds no meter SPS\n",
                     __func__, rnti, lcid);
        ctxt->DeleteRadioBearer(_opt_lc_id, static_cast<uint32_t>(lcid));
        if (ctxt->m_num_of_total_meter > 0)
            ctxt->m_num_of_total_meter--;
    }
    // Done once after the loop, because both depend on which meters are left.
    set_first_sps_frame(ctxt);
    mark_last_meter_bearer(ctxt);
}

// ---------------------------------------------------------------------------------------------
// Responses of one device link: each starts the next request of its chain or fails its own way.
// ---------------------------------------------------------------------------------------------

namespace {

// What rcv_link_rsp does after printing a row's failure line. Its switch has no case for
// fail_goes_on: that value takes the default branch, as would a new value added without a case.
enum : uint8_t {
    fail_stops,          // the line only
    fail_keeps_context,  // the line and the inherited removal, which leaves the context
    fail_releases,       // the line and the release of the device
    fail_goes_on,        // the line, then the next request all the same
};

}  // namespace

// The failure lines are printed with the handler, the C-RNTI and the link ("%.0s" skips the
// handler).
const GatewayRrc::LinkStep GatewayRrc::s_link_steps[] = {
    {PDCP_RRC_METER_INFO_RSP, "rcv_pdcp_rrc_meter_info_rsp", "PDCP_RRC_METER_INFO_RSP", MW_MASK_ABN,
     "%s] fail r=0x%x l=%s\n", fail_keeps_context, &GatewayRrc::snd_rrc_rlc_meter_info_req, false},
    {RLC_RRC_METER_INFO_RSP, "rcv_rlc_rrc_meter_info_rsp", "RLC_RRC_METER_INFO_RSP", MW_MASK_ERR,
     "%s] Fail\n", fail_releases, &GatewayRrc::rlc_meter_info_done, false},
    {PDCP_RRC_REESTABLISH_RSP, "rcv_pdcp_rrc_reestablish_rsp", "PDCP_RRC_REESTABLISH_RSP",
     MW_MASK_ERR, RRC_RED "%.0sRecv PDCP Reest Fail\n" RRC_RESET, fail_stops,
     &GatewayRrc::snd_rrc_rlc_reestablish_req, true},
    {RLC_RRC_REESTABLISH_RSP, "rcv_rlc_rrc_reestablish_rsp", "RLC_RRC_REESTABLISH_RSP", MW_MASK_ERR,
     "%s] fail r=0x%x l=%s\n", fail_releases, &GatewayRrc::snd_rrc_pdcp_resume_req, true},
    {PDCP_RRC_RESUME_RSP, "rcv_pdcp_rrc_resume_rsp", "PDCP_RRC_RESUME_RSP", MW_MASK_ERR,
     RRC_RED "%.0sRecv PDCP Resume Fail\n" RRC_RESET, fail_stops,
     &GatewayRrc::snd_rrc_rlc_resume_req, false},
    {PDCP_RRC_RNTI_RELEASE_RSP, "rcv_pdcp_rrc_rnti_release_rsp", "PDCP_RRC_RNTI_RELEASE_RSP",
     MW_MASK_ERR, "%.0srx PDCP_RRC_RNTI_RELEASE_RSP r=0x%x\n", fail_goes_on,
     &GatewayRrc::ask_rlc_release, false},
    {RLC_RRC_RNTI_RELEASE_RSP, "rcv_rlc_rrc_rnti_release_rsp", "RLC_RRC_RNTI_RELEASE_RSP",
     MW_MASK_ERR, "%s] Fail r=0x%x l=%s\n", fail_goes_on, &GatewayRrc::ask_mac_release, false},
};

// Drives the chains in s_link_steps: the message id picks a row, and the row gives the failure
// line, the failure policy and the next request. Re-establishment runs from PDCP to RLC, then to
// the PDCP resume and the RLC resume; release runs from PDCP to RLC to MAC. A row with
// next_on_master set sends its next request on link 0, whatever link answered.
void GatewayRrc::rcv_link_rsp(MwMsgBlock* mblk) {
    const uint16_t id = mblk->GetMsgID();
    const LinkStep* step = nullptr;
    // The ids in the table are distinct, so running on after a match does not change the result.
    for (const LinkStep& s : s_link_steps)
        if (s.id == id)
            step = &s;
    if (step == nullptr)
        return;
    // Both layers answer a device link with {rnti, link, result}.
    const auto* rsp = rrc_record_in<pdcp_rrc_link_rsp_t>(mblk, step->handler);
    if (rsp == nullptr)
        return;
    const uint16_t rnti = rsp->rnti;
    const uint8_t link = rsp->link;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- %s r=0x%x l=%s\n", step->name, rnti,
             get_rrc_link(link));
    if (rsp->result != 0) {
        // The same three arguments are passed for each row. Formats that print fewer are fine,
        // since printf-style formatting ignores surplus arguments at the end; their order must
        // stay as it is.
        mw_print(RRC_PRINT_BLK, step->fail_mask, step->fail_line, step->handler, rnti,
                 get_rrc_link(link));
        switch (step->on_fail) {
            case fail_stops:
                return;
            case fail_keeps_context:
                RemoveRrcContext(rnti, link, 1, step->handler, __LINE__);
                return;
            case fail_releases:
                // The device's entities are configured already: they go with it.
                proc_rrc_pdcp_rnti_release_req(rnti, link);
                return;
            // Reached by the two release rows: a layer that fails to release must not keep the
            // layers below it from being asked.
            default:
                break;
        }
    }
    // A release answer goes on only in the release it belongs to.
    if (id == PDCP_RRC_RNTI_RELEASE_RSP || id == RLC_RRC_RNTI_RELEASE_RSP) {
        const bool pdcp = id == PDCP_RRC_RNTI_RELEASE_RSP;
        // release_answer returns null for an answer that fits no release under way, and the chain
        // stops there. Otherwise a late answer could push on the release of another device that
        // now holds the C-RNTI.
        RrcContext* ctxt =
            release_answer(pdcp ? rrc_release_pdcp : rrc_release_rlc, rnti, step->handler);
        if (ctxt == nullptr)
            return;
        // Records how far the release has come, 1 after PDCP and 2 after RLC, before the next
        // layer is asked.
        ctxt->m_release_step = pdcp ? 1 : 2;
    } else if (is_releasing(GetRrcContext(rnti, 0, __FILE__, __LINE__), step->handler)) {
        // Only the release chain goes on for a device being released.
        return;
    }
    (this->*step->next)(rnti, step->next_on_master ? 0 : link);
}

// Takes the same table route as the other link answers; its row leads on to the MAC release even
// when RLC reports a failure.
void GatewayRrc::rcv_rlc_rrc_rnti_release_rsp(MwMsgBlock* mblk) {
    rcv_link_rsp(mblk);
}

// Last step before the MAC configuration. A refusal is kept in m_M6_reject and not returned. For a
// direct device short of CQI or SR resources the MAC request has gone out without them; for a
// relayed device that fails to get its resources no MAC request has been sent.
int GatewayRrc::rlc_meter_info_done(uint16_t rnti, uint8_t link) {
    RrcContext* ctxt = GetRrcContext(rnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr || is_releasing(ctxt, __func__))
        return -1;
    ctxt->m_M6_reject = proc_rrc_mac_dedicated_config_req(rnti, link) == -1 ? 1 : 0;
    return 0;
}

// The indication is logged and has no effect on a context.
void GatewayRrc::rcv_pdcp_rrc_report_ind(MwMsgBlock* mblk) {
    (void)mblk;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- PDCP_RRC_REPORT_IND\n");
}

void GatewayRrc::rcv_rlc_rrc_reestablish_cplt(MwMsgBlock* mblk) {
    const auto* ind = rrc_record_in<rlc_rrc_reestablish_cplt_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    RrcContext* ctxt = GetRrcContext(ind->rnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return;
    // The length is forced to 0 when the block has no data left, so that the print gets a null
    // pointer and 0 together and reads no payload.
    const int held = mblk->rd_ptr() != nullptr && mblk->Length() > 0 ? mblk->Length() : 0;
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_PRI, " <- RLC_RRC_REESTABLISH_CPLT r=%d l=%s",
                 held > 0 ? mblk->rd_ptr() : nullptr, held, ind->rnti, get_rrc_link(ind->link));
    // The device's own complete message, in rcvReestablishComplete, clears this flag and starts
    // the same chain. If it came first, this indication finds 0 and does not start the chain
    // again.
    if (!ctxt->m_is_reestablish_ind) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x l=%s reest_ind=0\n", __func__, ind->rnti,
                 get_rrc_link(ind->link));
        return;
    }
    // The flag and T330 are settled before the chain starts, so that neither a repeated indication
    // nor the timer acts on a re-establishment already under way.
    ctxt->m_is_reestablish_ind = 0;
    stop_T330(ctxt);
    proc_rrc_pdcp_reestablish_req(ind->rnti, 0);
}

// ---------------------------------------------------------------------------------------------
// Delivery confirmations and RLC's retransmission failure.
// ---------------------------------------------------------------------------------------------

void GatewayRrc::rcv_rlc_rrc_report_cnf(MwMsgBlock* mblk) {
    const auto* cnf = rrc_record_in<rlc_rrc_report_cnf_t>(mblk, __func__);
    if (cnf == nullptr)
        return;
    const uint16_t rnti = cnf->rnti;
    const uint8_t link = cnf->link;
    const char* type = get_rrc_report_msg_type(cnf->msg_type);
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- RLC_RRC_REPORT_CNF r=0x%x type=%s ret=%s\n", rnti,
             type, get_rrc_result(cnf->result));
    // A failed delivery changes no state here. The timers that a confirmation would stop are left
    // running.
    if (cnf->result != 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x msg_type=%s fail\n", __func__, rnti, type);
        return;
    }
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return;
    switch (cnf->msg_type) {
        case 0:  // none
        case 1:  // ConnectionConfiguration
            break;
        case 5:  // MeterRegisterResponse
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] M8_result=%d\n", __func__, ctxt->m_M8_result);
            // Zero means that the M8 asks for no release. Otherwise the release has waited for
            // this confirmation: a direct device is released at once, while for a relayed one the
            // release command timer is started.
            if (ctxt->m_M8_result == 0)
                break;
            if (ctxt->m_tier_depth == 0) {
                proc_rrc_pdcp_rnti_release_req(ctxt->m_crnti, 0);
            } else {
                mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] M8_result=1\n", __func__);
                start_RelCmd_timer(ctxt);
            }
            break;
        case 6:  // MeterRegisterReject
            // A rejected device has nothing left to wait for once it has the message, so its
            // release starts at once.
            proc_rrc_pdcp_rnti_release_req(rnti, link);
            break;
        case 10:  // ConnectionRelease_reselection
        case 12:  // rrcConnectionRelease_release
        case 13:  // ConnectionReject
            // Stopped first, so that the timer does not expire on a device whose release has
            // already begun.
            stop_conn_rel_timer(ctxt);
            proc_rrc_pdcp_rnti_release_req(rnti, link);
            break;
        case 11:  // rrcConnectionRelease_reestablish
            // The device is expected back, so its PDCP is suspended and its context is kept for
            // the re-establishment.
            proc_rrc_pdcp_suspend_req(rnti, 0);
            break;
        // The confirmation names the device that received the command, while the device to be
        // released is the one noted in that context. The braces are needed because dev is
        // initialised inside the case and a jump to default may not cross it.
        case 17: {  // DeviceReleaseCommand
            // A command is confirmed only while it is awaited: its device is forgotten when its
            // T331 ends, and a late confirmation would name a C-RNTI another device may hold.
            if (ctxt->m_release_dev_rnti == 0 && ctxt->m_T331 == nullptr) {
                mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                         "%s] r=0x%x type=%s T331 not running, nothing released\n", __func__, rnti,
                         type);
                break;
            }
            // The device may still be noted although T331 is no longer running, so the timer is
            // checked on its own.
            if (ctxt->m_T331 != nullptr)
                stop_T331(ctxt);
            // dev is a reference to a context and not a bare C-RNTI: context_of can then return
            // null if the context it meant is gone, and nothing is released.
            const RrcContextRef dev = take_release_dev(ctxt);
            if (dev.rnti == 0)
                mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_PRI,
                         "%s] r=0x%x type=%s release_dev_rnti=0\n", __func__, rnti, type);
            else if (RrcContext* c = context_of(dev, __func__))
                proc_rrc_pdcp_rnti_release_req(c->m_crnti, 0);
            // A context notes one device to release at a time, so the next command is sent after
            // take_release_dev, and also when no device was released here.
            send_waiting_release_command(ctxt);
            break;
        }
        default:
            mw_print(RRC_PRINT_BLK, MW_MASK_TST, "%s] r=0x%x type=%s\n", __func__, rnti, type);
            break;
    }
}

void GatewayRrc::rcv_rlc_rrc_report_ind(MwMsgBlock* mblk) {
    const auto* ind = rrc_record_in<rlc_rrc_report_ind_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    // Reaching the retransmission limit is the one report acted on; other types are logged and
    // dropped before they touch the counter.
    if (ind->msg_type != rlc_rrc_report_type_max_retx_over) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x lcid=%d type=%d, dropped\n", __func__,
                 ind->rnti, ind->lc_id, ind->msg_type);
        return;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
             RRC_RED "<- RLC_RRC_REPORT_IND rlc_retx_over r=0x%x lcid=%d\n" RRC_RESET, ind->rnti,
             ind->lc_id);
    // Counted before the context is looked up, so a report for a C-RNTI without a context is
    // counted as well.
    bump_reest(&rrc_tl_stat__reest::rlc_retx_over_cnt);
    RrcContext* ctxt = GetRrcContext(ind->rnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return;
    // The connection release is addressed to the delegate's context found for the device, which
    // need not be the context whose bearer failed. Without a delegate nothing is sent.
    RrcContext* delegate = get_delegate_ctxt(ctxt, 1, __func__, __LINE__);
    if (delegate != nullptr)
        sndRrcConnectionRelease(delegate, 1, 2);
}
