// Suspension, re-establishment and resumption of a device's RLC at RRC's request, and the end
// of a re-establishment as RRC tells it: its completion arms the data notification.
#include "rlc.h"
#include "rlc_block_check.h"
#include "rlc_entity.h"
#include "rlc_mac.h"
#include "rlc_pdcp.h"
#include "rlc_ports.h"
#include "rlc_print.h"
#include "rlc_record.h"
#include "rlc_rnti_context.h"
#include "rlc_rrc.h"
#include "rlc_text.h"
#include "rlc_upper_msg.h"

// Arms the notification timer of the context that matches the message's rnti and link. An
// unreadable record or an unknown pair ends the call with nothing armed and no answer sent from
// here.
void RlcRrc::rcv_rrc_rlc_reestablish_cplt(MwMsgBlock* mblk) {
    auto* req = rlc_record_of<rrc_rlc_reestablish_cplt_t>(mblk, __func__);
    if (req == nullptr)
        return;
    rlc_mix_print(RLC_MASK_RES | MW_MASK_PRI, req, sizeof(*req),
                  "<- RRC_RLC_REESTABLISH_CPLT r=0x%x l=%d", req->rnti, req->link);
    RlcRntiContext* ctxt =
        m_rlcInstance->SearchRntiContext(req->rnti, req->link, 1, __func__, __LINE__);
    if (ctxt != nullptr)
        ctxt->start_reest_pdu_noti_timer();
}

// The context of a (rnti, link) request, with what the answer repeats in key.
RlcRntiContext* RlcRrc::link_req_context(MwMsgBlock* mblk, ReqKey* key, const char* title) {
    auto* req = rlc_record_of<rrc_rlc_link_req_t>(mblk, title);
    if (req == nullptr)
        return nullptr;
    *key = {req->rnti, req->link, 0};
    rlc_print(RLC_MASK_RES | MW_MASK_PRI, "<- %s r=0x%x l=%d\n", title, req->rnti, req->link);
    // The key is already filled here, so the caller has the rnti and link to answer with even when
    // this search finds no context. When the record cannot be read, the key is left as the caller
    // set it.
    return m_rlcInstance->SearchRntiContext(req->rnti, req->link, 1, title, __LINE__);
}

// Returns -1 with no entity touched when there is no context. The block is not released here on
// either path, unlike in a successful re-establishment.
int RlcRrc::rcv_rrc_rlc_suspend_req(MwMsgBlock* mblk, ReqKey* key) {
    RlcRntiContext* ctxt = link_req_context(mblk, key, "RRC_RLC_SUSPEND_REQ");
    if (ctxt == nullptr)
        return -1;
    for (RlcEntity* e : ctxt->entity) {
        if (e != nullptr)
            e->suspend();
    }
    return 0;
}

int RlcRrc::rcv_rrc_rlc_reestablish_req(MwMsgBlock* mblk, ReqKey* key) {
    RlcRntiContext* ctxt = link_req_context(mblk, key, "RRC_RLC_REESTABLISH_REQ");
    if (ctxt == nullptr)
        return -1;
    // Set when the request is accepted, not when RRC reports completion; the resume request clears
    // it again.
    ctxt->is_reestablish_cplt = 1;
    // Counted in 8 bits, so 255 is followed by 0.
    ctxt->reest_cnt = static_cast<uint8_t>(ctxt->reest_cnt + 1);
    ctxt->StopTimers();
    m_rlcInstance->re_establish_cnt++;
    for (uint8_t lcid = 0; lcid < RLC_MAX_LCID; lcid++) {
        RlcEntity* e = ctxt->entity[lcid];
        if (e == nullptr)
            continue;
        rlc_print(RLC_MASK_RES, "r=0x%x l=%d lcid=%d reestablish\n", ctxt->rnti, ctxt->link, lcid);
        e->reestablish();
    }
    // On success the block is gone when this returns, and the answer has to be built from key. On
    // -1 it has not been released.
    mblk->Release(__func__, __LINE__);
    // PDCP is asked only after every entity of the context has been re-established.
    m_rlcInstance->m_pdcpInterface->snd_rlc_pdcp_reestablish_req(ctxt);
    return 0;
}

int RlcRrc::rcv_rrc_rlc_resume_req(MwMsgBlock* mblk, ReqKey* key) {
    RlcRntiContext* ctxt = link_req_context(mblk, key, "RRC_RLC_RESUME_REQ");
    if (ctxt == nullptr)
        return -1;
    // Nothing restarts here: timers start again with the next transmission or reception.
    for (RlcEntity* e : ctxt->entity) {
        if (e != nullptr)
            e->is_suspend = 0;
    }
    ctxt->is_reestablish_cplt = 0;
    return 0;
}

// The block leaves this method on both paths: it is released here when no context is found,
// otherwise it goes to the MAC interface.
void RlcRrc::rcv_rrc_rlc_m5_reest_pdu_req(MwMsgBlock* mblk) {
    ReqKey key = {0, 0, 0};
    RlcRntiContext* ctxt = link_req_context(mblk, &key, "RRC_RLC_M5_REEST_PDU_REQ");
    if (ctxt == nullptr) {
        mblk->Release(__func__, __LINE__);
        return;
    }
    // Uses the copies in key, and mblk is not touched after this call.
    m_rlcInstance->m_macInterface->snd_rlc_mac_m5_pdu_req(mblk, key.rnti, key.link);
    ctxt->start_reest_pdu_noti_timer();
}
