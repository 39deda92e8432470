/*
 * Brings PDCP's messages into the RLC and queues indications and report confirmations to the PDCP
 * task. ReceiveHandler picks the handler by message id; a data request is routed to an entity by
 * rnti, link and lc_id, and when there is none its sequence number is returned in a confirmation.
 * In the other direction a reassembled SDU travels in its own block with a parameter record
 * attached, while a report gets a newly assigned block. Ownership of a block moves along with it,
 * so each path must either hand it on or release it, once.
 */
#include "rlc_pdcp.h"

#include "mw_block_pool.h"
#include "rlc.h"
#include "rlc_block_check.h"
#include "rlc_entity.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_upper_msg.h"

void RlcPdcp::ReceiveHandler(MwMsgBlock* mblk) {
    switch (mblk->GetMsgID()) {
        case PDCP_RLC_PDU_REQ:
            // This is the one handler that leaves a refused block to ReceiveHandler; the others
            // dispose of theirs, so releasing after them would be a second release.
            if (rcv_pdcp_rlc_pdu_req(mblk) != 0)
                mblk->Release(__func__, __LINE__);
            return;
        case PDCP_RLC_SPS_TX_RESULT:
            rcv_pdcp_rlc_sps_tx_result(mblk);
            return;
        case PDCP_RLC_REESTABLISH_RSP:
            rcv_pdcp_rlc_reestablish_rsp(mblk);
            return;
        case PDCP_RLC_PDU_NOTI_REQ:
            rcv_pdcp_rlc_pdu_noti_req(mblk);
            return;
        default:
            rlc_print(MW_MASK_ABN, "%s] msgId=0x%x\n", __func__, mblk->GetMsgID());
            mblk->Release(__func__, __LINE__);
            return;
    }
}

// Without a record there is no rnti, link or lc_id to confirm to, so that case returns -1 with
// nothing given back; the two later refusals give the number back first.
int RlcPdcp::rcv_pdcp_rlc_pdu_req(MwMsgBlock* mblk) {
    pdcp_rlc_pdu_req_t* req = RlcEntity::get_pdcp_pdu_req(mblk, __func__);
    if (req == nullptr)
        return -1;
    rlc_mix_print(MW_MASK_PRI, mblk->rd_ptr(), mblk->Length(),
                  "<- PDCP_RLC_PDU_REQ r=0x%x l=%d lc_id=%d eb_id=%d eb_sn=%d report=0x%x "
                  "svc_id=0x%x len=%d",
                  req->rnti, req->link, req->lc_id, req->eb_id, req->eb_sn, req->report_msg_type,
                  req->svc_id, req->pdu_leng);
    RlcRntiContext* ctxt =
        m_rlcInstance->SearchRntiContext(req->rnti, req->link, 1, __func__, __LINE__);
    if (ctxt == nullptr) {
        give_back_pdcp_sn(mblk, req->rnti, req->link, req->lc_id);
        return -1;
    }
    // The range test must stay first, because lc_id comes from the message and indexes entity[].
    if (req->lc_id >= RLC_MAX_LCID || ctxt->entity[req->lc_id] == nullptr) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x l=%d lc_id=%d not exist\n", __func__, req->rnti,
                  req->link, req->lc_id);
        give_back_pdcp_sn(mblk, req->rnti, req->link, req->lc_id);
        return -1;
    }
    // The entity owns the block from this call on, so neither this method nor ReceiveHandler may
    // touch mblk afterwards.
    ctxt->entity[req->lc_id]->rcv_pdu_req(mblk);
    return 0;
}

void RlcPdcp::give_back_pdcp_sn(const MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                uint8_t lc_id) {
    // Only a bearer PDCP numbers carries an SN: lcid 0's first byte is RRC's.
    if (mblk->Length() <= 0 || lc_id == RLC_CCCH_LCID)
        return;
    // never_sent is 1 because the SDU reached no entity, so the peer cannot have received it. The
    // Length() test above is what makes reading byte 0 valid.
    snd_rlc_pdcp_pdu_cnf(rnti, link, static_cast<int8_t>(lc_id), mblk->rd_ptr()[0],
                         RLC_REPORT_DISCONNECTED, 1);
}

int RlcPdcp::snd_rlc_pdcp_pdu_ind(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                                  uint16_t pdu_leng, uint8_t is_reest) {
    // A null block also returns 0, since -1 would tell the caller to keep a block that does not
    // exist.
    if (__chk_mblk_null_f(mblk, __func__) != 0)
        return 0;
    // RLC_SRB1_LCID is exempt from both the length limit and the max_pdu_ind_len statistic.
    if (lc_id != RLC_SRB1_LCID) {
        if (pdu_leng > RLC_MAX_SDU_LEN) {
            rlc_mix_print(MW_MASK_ERR, mblk->rd_ptr(), mblk->Length(),
                          "%s] r=0x%x lcid=%d len=%d max=%d", __func__, rnti, lc_id, pdu_leng,
                          RLC_MAX_SDU_LEN);
            // An SDU that is too long is released and answered with 0; with -1 the receiving side
            // would keep it and retry, and the same length would be refused again.
            mblk->Release(__func__, __LINE__);
            return 0;
        }
        if (pdu_leng > m_rlcInstance->max_pdu_ind_len.load())
            m_rlcInstance->max_pdu_ind_len.store(pdu_leng);
    }
    // The record is obtained before the message id is set, so a failure leaves the block's id as
    // it was for the next try.
    auto* ind = static_cast<rlc_pdcp_pdu_ind_t*>(
        mblk->AllocParam(sizeof(rlc_pdcp_pdu_ind_t), __func__, __LINE__));
    if (ind == nullptr) {
        // The SDU is not lost here: the receiving side keeps it and tries again.
        rlc_print(MW_MASK_ERR, "%s] r=0x%x lcid=%d len=%d param err, kept\n", __func__, rnti, lc_id,
                  pdu_leng);
        return -1;
    }
    ind->rnti = rnti;
    ind->link = link;
    ind->lc_id = lc_id;
    ind->is_reest = is_reest;
    ind->rsvd = 0;
    ind->pdu_leng = pdu_leng;
    mblk->SetMsgID(RLC_PDCP_PDU_IND);
    // The trace reads the block's data, so it has to come before rlc_put_to gives the block away.
    rlc_mix_print(MW_MASK_PRI, mblk->rd_ptr(), mblk->Length(),
                  "-> RLC_PDCP_PDU_IND r=0x%x lcid=%d len=%d reest=%d", rnti, lc_id, pdu_leng,
                  is_reest);
    rlc_put_to(m_rlcInstance->ports().pdcp_task, mblk, __func__);
    return 0;
}

// Nothing is returned, so a caller cannot tell a queued report from one that found no block or
// record.
void RlcPdcp::snd_rlc_pdcp_report_cnf(uint16_t rnti, uint8_t link, uint8_t lc_id, uint8_t eb_id,
                                      uint16_t report_msg_type, int8_t result, uint8_t svc_id) {
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 0, false);
    if (__chk_mblk_null_f(mblk, __func__) != 0)
        return;
    auto* cnf = static_cast<rlc_pdcp_report_cnf_t*>(
        mblk->AllocParam(sizeof(rlc_pdcp_report_cnf_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, cnf, __func__) != 0)
        return;
    cnf->rnti = rnti;
    cnf->link = link;
    cnf->lc_id = lc_id;
    cnf->blk__msg_type = report_msg_type;
    cnf->eb_id = static_cast<int8_t>(eb_id);
    cnf->result = result;
    cnf->svc_id = svc_id;
    mblk->SetMsgID(RLC_PDCP_REPORT_CNF);
    rlc_print(result != 0 ? (MW_MASK_TRF | MW_MASK_PRI) : MW_MASK_PRI,
              "-> RLC_PDCP_REPORT_CNF r=0x%x l=%d lc_id=%d eb_id=%d blk_msg_type=0x%x result=%d "
              "svc_id=0x%x\n",
              rnti, link, lc_id, eb_id, report_msg_type, result, svc_id);
    rlc_put_to(m_rlcInstance->ports().pdcp_task, mblk, __func__);
}
