// The RLC's messages to PDCP about SDUs it was given: the SPS on-demand request of the slave
// link, the request to re-establish and the confirmation of one PDCP PDU.
#include "mw_block_pool.h"
#include "rlc.h"
#include "rlc_block_check.h"
#include "rlc_entity.h"
#include "rlc_pdcp.h"
#include "rlc_ports.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_text.h"
#include "rlc_upper_msg.h"

namespace {

constexpr int kNextTxSnEntries = 6;  // lcid 0-5; entries 6 and 7 are not written

// Takes a fresh block for a message built from scratch and traces a failed allocation under the
// caller's name. On null the caller must give up. Otherwise it owns the block until rlc_put_to
// takes it over.
MwMsgBlock* new_block(const char* func) {
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(func, __LINE__, MDB_ALLOC, 0, false);
    if (__chk_mblk_null_f(mblk, func) != 0)
        return nullptr;
    return mblk;
}

}  // namespace

// Forwards the SDU's own block instead of a copy, with the request record attached as its
// parameter. The sdu structure stays with the caller, who gets no result and so cannot tell a sent
// SDU from a dropped one.
void RlcPdcp::snd_rlc_pdcp_sps_data_req(uint16_t rnti, uint8_t link, uint8_t lc_id, uint8_t eb_id,
                                        rlc_sdu_buff_t* sdu) {
    if (sdu == nullptr || __chk_mblk_null_f(sdu->mem_chunk, __func__) != 0)
        return;
    MwMsgBlock* mblk = sdu->mem_chunk;
    // Detached before the remaining checks, so that on every later exit sdu no longer refers to a
    // block that has been released or handed on.
    sdu->mem_chunk = nullptr;  // the block goes to PDCP
    // Both lengths must be at least 1 because the first byte is cut off below. A length of exactly
    // 1 passes and gives a data_leng of 0.
    if (sdu->leng < 1 || mblk->Length() < 1) {
        rlc_print(MW_MASK_ERR, "%s] r=0x%x lcid=%d empty SDU\n", __func__, rnti, lc_id);
        mblk->Release(__func__, __LINE__);
        return;
    }
    auto* req = static_cast<rlc_pdcp_sps_data_req_t*>(
        mblk->AllocParam(sizeof(rlc_pdcp_sps_data_req_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, req, __func__) != 0)
        return;
    req->rnti = rnti;
    req->link = link;
    req->eb_id = static_cast<int8_t>(eb_id);
    req->report_msg_type = sdu->report_msg_type;
    req->data_offset = 4;
    req->eb_sn = sdu->sps_sn;
    // Leaves out the byte skipped by rd_ptr(1), so an SDU of 21 bytes is announced as 20.
    req->data_leng = static_cast<uint16_t>(sdu->leng - 1);
    req->svc_id = sdu->svc_id;
    req->lc_id = lc_id;
    // Has to match the length set above. It also comes before the trace, which dumps from the read
    // pointer and would otherwise show the skipped byte.
    mblk->rd_ptr(1);
    mblk->SetMsgID(RLC_PDCP_SPS_ONDEMAND_REQ);
    rlc_mix_print(RLC_MASK_SPS | MW_MASK_PRI | MW_MASK_ABN, mblk->rd_ptr(), mblk->Length(),
                  "-> RLC_PDCP_SPS_ONDEMAND_REQ r=0x%x l=%d lcid=%d ebid=%d sps_sn=%d "
                  "report_type=0x%x svc_id=0x%x len=%d(%d)",
                  rnti, link, lc_id, eb_id, sdu->sps_sn, sdu->report_msg_type, sdu->svc_id,
                  req->data_leng, sdu->leng);
    // Last step, because the block is delivered or released inside the call and neither mblk nor
    // req may be touched afterwards.
    rlc_put_to(m_rlcInstance->ports().pdcp_task, mblk, __func__);
}

// Collects the next PDCP sequence number of each UM transmit entity on lcid 0-5 and sends them in
// one record. Without a context, a block or a record nothing is sent, and the caller is not told.
void RlcPdcp::snd_rlc_pdcp_reestablish_req(RlcRntiContext* ctxt) {
    if (ctxt == nullptr)
        return;
    MwMsgBlock* mblk = new_block(__func__);
    if (mblk == nullptr)
        return;
    auto* req = static_cast<rlc_pdcp_reestablish_req_t*>(
        mblk->AllocParam(sizeof(rlc_pdcp_reestablish_req_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, req, __func__) != 0)
        return;
    req->rnti = ctxt->rnti;
    req->link = ctxt->link;
    req->rsvd = 0;
    for (int lcid = 0; lcid < kNextTxSnEntries; lcid++) {
        RlcEntity* e = ctxt->entity[lcid];
        // A channel without an entity, or with one of another type, still gets its entry written
        // as 0, so the receiver finds a defined value for lcid 0-5.
        if (e == nullptr || e->entity_type != rlc_config_type_um_tx) {
            req->next_tx_sn[lcid] = 0;
            continue;
        }
        req->next_tx_sn[lcid] = e->GetPdcpNextTxSn();
        rlc_print(RLC_MASK_RES, "%s] lcid=%d entity=%s pdcp_next_tx_sn=%d\n", __func__, lcid,
                  get_rlc_entity_type(e->entity_type), req->next_tx_sn[lcid]);
    }
    mblk->SetMsgID(RLC_PDCP_REESTABLISH_REQ);
    rlc_mix_print(RLC_MASK_RES | MW_MASK_PRI, req, sizeof(*req),
                  "-> RLC_PDCP_REESTABLISH_REQ r=0x%x l=%d", ctxt->rnti, ctxt->link);
    rlc_put_to(m_rlcInstance->ports().pdcp_task, mblk, __func__);
}

// Returns -1 when no block or no record could be had, so that the caller can keep the confirmation
// and try again. Once the message reaches rlc_put_to the result is 0, even if it is dropped there.
int RlcPdcp::snd_rlc_pdcp_pdu_cnf(uint16_t rnti, uint8_t link, int8_t lc_id, uint8_t pdcp_sn,
                                  int8_t result, uint8_t never_sent) {
    MwMsgBlock* mblk = new_block(__func__);
    if (mblk == nullptr)
        return -1;
    auto* cnf = static_cast<rlc_pdcp_pdu_cnf_t*>(
        mblk->AllocParam(sizeof(rlc_pdcp_pdu_cnf_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, cnf, __func__) != 0)
        return -1;
    // Counted once it goes: one sent again after a shortage is counted then.
    rlc_time_line_stat_t& tl = m_rlcInstance->tl_stat_rlc;
    // Counters exist here for lcid 1 and 3. Another channel is only traced, and its confirmation
    // is still sent.
    if (lc_id == 1) {
        tl.tx_srb1.sdu_cnf_cnt++;
        tl.total_tx_srb1.sdu_cnf_cnt++;
    } else if (lc_id == 3) {
        tl.tx_drb1.sdu_cnf_cnt++;
        tl.total_tx_drb1.sdu_cnf_cnt++;
    } else {
        rlc_print(MW_MASK_ABN, "%s] lcid=%d\n", __func__, lc_id);
    }
    cnf->rnti = rnti;
    cnf->link = link;
    cnf->lc_id = static_cast<uint8_t>(lc_id);
    cnf->pdcp_sn = pdcp_sn;
    cnf->result = static_cast<uint8_t>(result);
    // The flag has a meaning only for a failure. Result 0 with never_sent 1 gives 0, while result
    // -1 with never_sent 5 gives 1.
    cnf->never_sent = result != 0 && never_sent != 0 ? 1 : 0;
    cnf->rsvd = 0;
    mblk->SetMsgID(RLC_PDCP_PDU_CNF);
    if (result != 0)
        rlc_mix_print(
            MW_MASK_PRI | MW_MASK_ABN, cnf, sizeof(*cnf),
            RLC_YELLOW
            "-> RLC_PDCP_PDU_CNF r=0x%x lc_id=%d pdcp_sn=%d result=%d never_sent=%d" RLC_COLOR_END,
            rnti, lc_id, pdcp_sn, result, cnf->never_sent);
    else
        rlc_mix_print(MW_MASK_PRI, cnf, sizeof(*cnf),
                      "-> RLC_PDCP_PDU_CNF r=0x%x lc_id=%d pdcp_sn=%d result=%d", rnti, lc_id,
                      pdcp_sn, result);
    // A PDCP task that is not there takes nothing later either.
    rlc_put_to(m_rlcInstance->ports().pdcp_task, mblk, __func__);
    return 0;
}
