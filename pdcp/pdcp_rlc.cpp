/*
 * Handles the messages that come from RLC and builds the ones PDCP sends to it. ReceiveHandler
 * picks a handler by message id; the handler reads the record in the block's parameter area and,
 * where needed, looks up the context by rnti and link and the entity by channel. A block has one
 * owner at a time: it is passed on, turned into the answer, or released. The senders write a new
 * record, set the message id and give the block up through pdcp_put_to.
 */
#include "pdcp_rlc.h"

#include <inttypes.h>

#include "mw_block_pool.h"
#include "pdcp_ddc.h"
#include "pdcp_print.h"
#include "pdcp_task.h"
#include "rlc_block_check.h"
#include "rlc_msg.h"
#include "rlc_text.h"

namespace {

// The record of a message from RLC, or null (traced) when its parameter area is short.
template <typename T>
T* rlc_record(MwMsgBlock* mblk, const char* func) {
    T* rec = pdcp_record_of<T>(mblk);
    if (rec == nullptr)
        pdcp_print(MW_MASK_ABN, "%s] msgId=0x%x without its record\n", func, mblk->GetMsgID());
    return rec;
}

MwMsgBlock* new_block(const char* func) {
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(func, __LINE__, MDB_ALLOC, 0, false);
    return __chk_mblk_null_f(mblk, func) != 0 ? nullptr : mblk;
}

}  // namespace

// Who releases the block differs by message. The PDU and SPS handlers pass it on unless they
// return a negative value, the report confirm disposes of it itself, the report indication and the
// PDU confirm are only read and then released here, and a re-establish request travels back as its
// own response.
void PdcpRlc::ReceiveHandler(MwMsgBlock* msgBlock) {
    switch (msgBlock->GetMsgID()) {
        case RLC_PDCP_PDU_IND:
            if (rcv_rlc_pdcp_pdu_ind(msgBlock) < 0) {
                pdcp_print(MW_MASK_ABN, "%s] release mblk=0x%08" PRIxPTR "\n", __func__,
                           reinterpret_cast<uintptr_t>(msgBlock));
                msgBlock->Release(__func__, __LINE__);
            }
            return;
        case RLC_PDCP_REPORT_CNF:
            rcv_rlc_pdcp_report_cnf(msgBlock);
            return;
        case RLC_PDCP_REPORT_IND:
            rcv_rlc_pdcp_report_ind(msgBlock);
            msgBlock->Release(__func__, __LINE__);
            return;
        case RLC_PDCP_SPS_ONDEMAND_REQ:
            if (rcv_rlc_pdcp_sps_data_req(msgBlock) < 0)
                msgBlock->Release(__func__, __LINE__);
            return;
        case RLC_PDCP_REESTABLISH_REQ: {
            // The handler below reads the record unchecked, so it is tested first. Without it
            // there is no rnti or link to answer with, and the request ends without a response.
            if (rlc_record<rlc_pdcp_reestablish_req_t>(msgBlock, __func__) == nullptr) {
                msgBlock->Release(__func__, __LINE__);
                return;
            }
            uint16_t rnti = 0;
            uint8_t link = 0;
            // Both identities are filled before the context is searched, so a failure answer names
            // the device and link too.
            const int ret = rcv_rlc_pdcp_reestablish_req(msgBlock, &rnti, &link);
            snd_pdcp_rlc_reestablish_rsp(
                msgBlock, rnti, link, ret == -1 ? pdcp_rlc_result_fail : pdcp_rlc_result_success);
            return;
        }
        case RLC_PDCP_PDU_CNF:
            rcv_rlc_pdcp_pdu_cnf(msgBlock);
            msgBlock->Release(__func__, __LINE__);
            return;
        default:
            pdcp_print(MW_MASK_ABN, "%s] msgId=0x%x\n", __func__, msgBlock->GetMsgID());
            msgBlock->Release(__func__, __LINE__);
            return;
    }
}

// Finds the entity through rnti, link and channel and returns its result unchanged. On a -1 of its
// own the block has not been passed on, and ReceiveHandler releases it.
int PdcpRlc::rcv_rlc_pdcp_pdu_ind(MwMsgBlock* msgBlock) {
    auto* ind = rlc_record<rlc_pdcp_pdu_ind_t>(msgBlock, __func__);
    if (ind == nullptr)
        return -1;
    pdcp_mix_print(MW_MASK_PRI, msgBlock->rd_ptr(), msgBlock->Length(),
                   "<- RLC_PDCP_PDU_IND r=0x%x l=%d lc_id=%d reest=%d leng=%d", ind->rnti,
                   ind->link, ind->lc_id, ind->is_reest, ind->pdu_leng);
    PdcpRntiContext* ctxt =
        m_pdcpInstance->SearchRntiContext(ind->rnti, ind->link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    PdcpEntity* e = Pdcp::EntityOf(ctxt, ind->lc_id);
    if (e == nullptr) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=0x%x lc_id=%d not exist\n", __func__, ind->rnti,
                   ind->link, ind->lc_id);
        return -1;
    }
    // A PDU without its sequence number carries nothing to deliver.
    if (msgBlock->Length() < PDCP_HEADER_LEN) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x lc_id=%d PDU of %d bytes without its SN\n", __func__,
                   ind->rnti, ind->lc_id, msgBlock->Length());
        return -1;
    }
    return e->rcv_pdu_ind(msgBlock);
}

// Splits blk__msg_type into two bytes and routes by the upper one. With 0x0512 high is 5 and low
// is 0x12, so the confirm goes to DDC with message type 0x12; with 0x0212 it is only traced and
// released. Other upper bytes are traced as invalid.
void PdcpRlc::rcv_rlc_pdcp_report_cnf(MwMsgBlock* msgBlock) {
    auto* cnf = rlc_record<rlc_pdcp_report_cnf_t>(msgBlock, __func__);
    if (cnf == nullptr) {
        msgBlock->Release(__func__, __LINE__);
        return;
    }
    const rlc_pdcp_report_cnf_t rec = *cnf;
    pdcp_mix_print(MW_MASK_PRI, &rec, sizeof(rec), "<- RLC_PDCP_REPORT_CNF");
    const uint8_t high = static_cast<uint8_t>(rec.blk__msg_type >> 8);
    const uint8_t low = static_cast<uint8_t>(rec.blk__msg_type & 0xFF);
    if (high == 2) {
        pdcp_print(MW_MASK_PRI, "%s] r=0x%x l=0x%x lc_id=%d msg_type=%d result=%d\n",
                   "rcv_rlc_pdcp_report_cnf__msg_type", rec.rnti, rec.link, rec.lc_id, low,
                   rec.result);
        msgBlock->Release(__func__, __LINE__);
    } else if (high == 5) {
        m_pdcpInstance->m_ddcInterface->snd_pdcp_ddc_report_cnf(msgBlock, rec.rnti, rec.link,
                                                                static_cast<uint8_t>(rec.eb_id),
                                                                low, rec.svc_id, rec.result);
    } else {
        pdcp_print(MW_MASK_ABN, "%s] invalid blk=0x%x\n", __func__, high);
        msgBlock->Release(__func__, __LINE__);
    }
}

// Only traces the indication. The block stays with ReceiveHandler, which releases it whether or
// not the record was there.
void PdcpRlc::rcv_rlc_pdcp_report_ind(MwMsgBlock* msgBlock) {
    auto* ind = rlc_record<rlc_pdcp_report_ind_t>(msgBlock, __func__);
    if (ind != nullptr)
        pdcp_mix_print(MW_MASK_PRI, ind, sizeof(*ind), "<- RLC_PDCP_REPORT_IND");
}

int PdcpRlc::rcv_rlc_pdcp_sps_data_req(MwMsgBlock* msgBlock) {
    auto* req = rlc_record<rlc_pdcp_sps_data_req_t>(msgBlock, __func__);
    if (req == nullptr)
        return -1;
    // rcv_sps_pdu_req gets this copy by reference next to the block; a reference into the
    // parameter area would not outlive a new record being put there.
    const rlc_pdcp_sps_data_req_t rec = *req;
    pdcp_mix_print(MW_MASK_PRI, &rec, sizeof(rec),
                   "<- RLC_PDCP_SPS_ONDEMAND_REQ r=0x%x l=%d eb_id=%d msg_type=0x%x svc_id=0x%x "
                   "len=%d",
                   rec.rnti, rec.link, rec.eb_id, rec.report_msg_type, rec.svc_id, rec.data_leng);
    pdcp_mix_print(MW_MASK_PRI, msgBlock->rd_ptr(), msgBlock->Length(),
                   "<- RLC_PDCP_SPS_ONDEMAND_REQ data");
    return m_pdcpInstance->rcv_sps_pdu_req(msgBlock, rec);
}

// Takes over RLC's next_tx_sn per channel. The caller must have checked the record. Returns -1
// only for an unknown context; channels that ignore their value do not make it fail.
int PdcpRlc::rcv_rlc_pdcp_reestablish_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link) {
    const rlc_pdcp_reestablish_req_t req =
        *static_cast<rlc_pdcp_reestablish_req_t*>(msgBlock->GetParam());
    *rnti = req.rnti;
    *link = req.link;
    pdcp_mix_print(MW_MASK_PRI | PDCP_MASK_RES, &req, sizeof(req),
                   "<- RLC_PDCP_REESTABLISH_REQ r=0x%x l=%d", req.rnti, req.link);
    PdcpRntiContext* ctxt =
        m_pdcpInstance->SearchRntiContext(req.rnti, req.link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    for (int lc = 0; lc < PDCP_MAX_LCID; lc++) {
        PdcpEntity* e = ctxt->entity[lc];
        if (e == nullptr)
            continue;
        // Only a suspended UM entity takes the value, so the request has an effect only between
        // RRC's suspend and resume. If channel 4 is UM with is_suspend 1 and next_tx_sn[4] is 17,
        // the entity gets 17; an AM entity, or a UM one that is not suspended, keeps its own
        // number and the value is only traced.
        if (e->rlc_mode == RLC_MODE_UM && e->is_suspend == 1) {
            e->next_tx_sn = req.next_tx_sn[lc];
            pdcp_print(PDCP_MASK_RES, "%s] r=0x%x l=%s lcid=%d next_tx_sn=%d\n", __func__, req.rnti,
                       get_rlc_link(req.link), lc, static_cast<int>(e->next_tx_sn));
        } else {
            pdcp_print(PDCP_MASK_RES,
                       "%s] r=0x%x l=%s lcid=%d is_suspend=%d rlc_mode=%s so req.next_tx_sn=%d "
                       "discard\n",
                       __func__, req.rnti, get_rlc_link(req.link), lc,
                       static_cast<int>(e->is_suspend), get_rlc_mode(e->rlc_mode),
                       req.next_tx_sn[lc]);
        }
    }
    return 0;
}

// A confirm whose context or entity has gone is dropped here; ReceiveHandler releases the block in
// each case.
void PdcpRlc::rcv_rlc_pdcp_pdu_cnf(MwMsgBlock* msgBlock) {
    auto* cnf = rlc_record<rlc_pdcp_pdu_cnf_t>(msgBlock, __func__);
    if (cnf == nullptr)
        return;
    pdcp_print(MW_MASK_PRI,
               "<- RLC_PDCP_PDU_CNF r=0x%x l=%d lcid=%d pdcp_sn=%d result=%d never_sent=%d\n",
               cnf->rnti, cnf->link, cnf->lc_id, cnf->pdcp_sn, cnf->result, cnf->never_sent);
    PdcpRntiContext* ctxt =
        m_pdcpInstance->SearchRntiContext(cnf->rnti, cnf->link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return;
    PdcpEntity* e = Pdcp::EntityOf(ctxt, cnf->lc_id);
    if (e == nullptr) {
        pdcp_print(MW_MASK_ABN, "%s] lcid=%d not exist\n", __func__, cnf->lc_id);
        return;
    }
    // A PDU RLC delivered confirms the window up to it; one it gave up on (refused, discarded,
    // not taken) confirms itself only, and gives its SN back only when it never went out.
    if (cnf->result == 0)
        e->rcv_vta(cnf->pdcp_sn);
    else
        e->rcv_give_back(cnf->pdcp_sn, cnf->never_sent);
}

// ---- senders ----

void PdcpRlc::snd_pdcp_rlc_pdu_req(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                                   uint8_t eb_id, uint8_t eb_sn, uint16_t report_msg_type,
                                   uint16_t pdu_leng, uint8_t svc_id, uint32_t discard_timeout) {
    // Reuses the block that holds the PDU. The values come in as arguments, since AllocParam puts
    // the new record in place of an older one they may have been read from.
    if (__chk_mblk_null_f(mblk, __func__) != 0)
        return;
    auto* req = static_cast<pdcp_rlc_pdu_req_t*>(
        mblk->AllocParam(sizeof(pdcp_rlc_pdu_req_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, req, __func__) != 0)
        return;
    req->rnti = rnti;
    req->link = link;
    req->lc_id = lc_id;
    req->eb_id = eb_id;
    req->eb_sn = eb_sn;
    req->svc_id = svc_id;
    req->rsvd = 0;
    req->report_msg_type = report_msg_type;
    req->pdu_leng = pdu_leng;
    req->discard_timeout = discard_timeout;
    // Until now the block may still carry the id of the message it came in as, and a receiver
    // chooses its handler by id.
    mblk->SetMsgID(PDCP_RLC_PDU_REQ);
    // Traced before the put: afterwards the block belongs to RLC's task, or is already released,
    // and may not be read.
    pdcp_mix_print(MW_MASK_PRI, mblk->rd_ptr(), mblk->Length(),
                   "-> PDCP_RLC_PDU_REQ r=0x%x l=%d lcid=%d ebid=%d eb_sn=%d report=0x%x "
                   "svc_id=0x%x len=%d _buffSize=%d dscard=%d",
                   rnti, link, lc_id, eb_id, eb_sn, report_msg_type, svc_id, pdu_leng,
                   mblk->DataBlockSize(), static_cast<int>(discard_timeout));
    pdcp_put_to(m_pdcpInstance->ports().rlc_task, mblk, __func__);
}

// Needs a block of its own, as the RRC message that leads here is released by
// PdcpRrc::ReceiveHandler.
void PdcpRlc::snd_pdcp_rlc_sps_tx_result(uint16_t rnti, uint8_t lc_id, int8_t eb_id, uint8_t sps_sn,
                                         uint8_t result) {
    MwMsgBlock* mblk = new_block(__func__);
    if (mblk == nullptr)
        return;
    auto* res = static_cast<pdcp_rlc_sps_data_result_t*>(
        mblk->AllocParam(sizeof(pdcp_rlc_sps_data_result_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, res, __func__) != 0)
        return;
    res->rnti = rnti;
    res->lc_id = lc_id;
    res->sps_sn = sps_sn;
    res->eb_id = eb_id;
    res->result = result;
    res->rsvd[0] = res->rsvd[1] = 0;
    mblk->SetMsgID(PDCP_RLC_SPS_TX_RESULT);
    pdcp_print(MW_MASK_PRI,
               "-> PDCP_RLC_SPS_TX_RESULT r=0x%x lcid=%d eb_id=%d sps_sn=%d result=%d\n", rnti,
               lc_id, eb_id, sps_sn, result);
    pdcp_put_to(m_pdcpInstance->ports().rlc_task, mblk, __func__);
}

// Sends the request's own block back with a response record in it, so the caller must not use or
// release the block afterwards.
void PdcpRlc::snd_pdcp_rlc_reestablish_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                           uint8_t result) {
    if (__chk_mblk_null_f(mblk, __func__) != 0)
        return;
    auto* rsp = static_cast<pdcp_rlc_reestablish_rsp_t*>(
        mblk->AllocParam(sizeof(pdcp_rlc_reestablish_rsp_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, rsp, __func__) != 0)
        return;
    rsp->rnti = rnti;
    rsp->link = link;
    rsp->result = result;
    mblk->SetMsgID(PDCP_RLC_REESTABLISH_RSP);
    pdcp_print(MW_MASK_PRI | PDCP_MASK_RES, "-> PDCP_RLC_REESTABLISH_RSP r=0x%x l=%d result=%d\n",
               rnti, link, result);
    pdcp_put_to(m_pdcpInstance->ports().rlc_task, mblk, __func__);
}

// Has no return value: if the block or its record cannot be had, or RLC's task refuses it, the
// caller does not find out.
void PdcpRlc::snd_pdcp_rlc_pdu_noti_req(uint16_t rnti, uint8_t link, uint8_t lc_id) {
    MwMsgBlock* mblk = new_block(__func__);
    if (mblk == nullptr)
        return;
    auto* req = static_cast<pdcp_rlc_pdu_noti_req_t*>(
        mblk->AllocParam(sizeof(pdcp_rlc_pdu_noti_req_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, req, __func__) != 0)
        return;
    req->rnti = rnti;
    req->link = link;
    req->lc_id = lc_id;
    mblk->SetMsgID(PDCP_RLC_PDU_NOTI_REQ);
    pdcp_print(MW_MASK_PRI, "-> PDPC_RLC_PDU_NOTI_REQ r=0x%x l=%d lcid=%d\n", rnti, link, lc_id);
    pdcp_put_to(m_pdcpInstance->ports().rlc_task, mblk, __func__);
}
