/*
 * Moves message blocks between DDC and the PDCP entities. A data request is checked step by step,
 * its bearer is mapped to a logical channel, and the block goes to the entity of that channel.
 * Data and confirmations travel the other way, as blocks posted to the DDC task. A refused request
 * is answered in its own block, where the confirmation record takes over from the request record.
 * Ownership steers the flow: until an entity takes a request block the receiving side has to
 * release it, and afterwards it must leave it alone.
 */
#include "pdcp_ddc.h"

#include "pdcp_msg.h"
#include "pdcp_print.h"
#include "pdcp_task.h"
#include "pdcp_upper_msg.h"
#include "rlc_block_check.h"

void PdcpDdc::ReceiveHandler(MwMsgBlock* msgBlock) {
    if (msgBlock->GetMsgID() == DDC_PDCP_DATA_REQ) {
        // A nonzero result means that no entity took the block, so it is still ours to release.
        // After 0 it belongs to the entity and may already be gone.
        if (rcv_ddc_pdcp_data_req(msgBlock) != 0)
            msgBlock->Release(__func__, __LINE__);
        return;
    }
    pdcp_print(MW_MASK_ABN, "%s] msgId=0x%x\n", __func__, msgBlock->GetMsgID());
    msgBlock->Release(__func__, __LINE__);
}

// The checks that can fail all come before the counters and the hand-over, so -1 leaves both
// untouched and the block with the caller.
int PdcpDdc::rcv_ddc_pdcp_data_req(MwMsgBlock* msgBlock) {
    auto* p = pdcp_record_of<ddc_pdcp_data_req_t>(msgBlock);
    if (p == nullptr) {
        pdcp_print(MW_MASK_ABN, "%s] msgId=0x%x without its record\n", __func__,
                   msgBlock->GetMsgID());
        return -1;
    }
    const ddc_pdcp_data_req_t req = *p;
    pdcp_mix_print(MW_MASK_PRI, msgBlock->rd_ptr(), msgBlock->Length(),
                   "<- DDC_PDCP_DATA_REQ data r=0x%x l=%d eb_id=%d sn=%d msg_type=0x%x len=%d",
                   req.rnti, req.link, req.eb_id, req.eb_sn, req.report_msg_type, req.data_leng);
    Pdcp* pdcp = m_pdcpInstance;
    PdcpRntiContext* ctxt = pdcp->SearchRntiContext(req.rnti, req.link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    // The block needs room in front of its SDU for the PDCP header; a request laid out otherwise
    // is turned down before an entity sees it.
    if (req.data_offset != PDCP_DATA_OFFSET || pdcp_headroom(msgBlock) < PDCP_HEADER_LEN) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=%d ebid=%d data_offset !=4\n", __func__, req.rnti,
                   req.link, req.eb_id);
        return -1;
    }
    // Bearer ids start at 1, and the lookup below uses eb_id - 1 as index: 1 and 2 read elements 0
    // and 1, while 3 and above skip the map.
    if (req.eb_id < 1 || req.eb_id > PDCP_MAX_EB_ID) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=%d ebid=%d(max=%d)\n", __func__, req.rnti, req.link,
                   req.eb_id, PDCP_MAX_EB_ID);
        return -1;
    }
    // Every meter bearer shares the meters' channel, whatever the bearer map says.
    const int lc = req.eb_id <= 2 ? ctxt->ebid_to_lcid[req.eb_id - 1] : PDCP_METER_LCID;
    // A mapped value can lie outside the channel range, and lc indexes entity[] next.
    if (lc < 0 || lc >= PDCP_MAX_LCID) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=%d ebid=%d lcid=%d(max=%d)\n", __func__, req.rnti,
                   req.link, req.eb_id, lc, PDCP_MAX_LCID - 1);
        return -1;
    }
    PdcpEntity* e = ctxt->entity[lc];
    if (e == nullptr) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=%d lcid=%d not exist\n", __func__, req.rnti, req.link,
                   lc);
        return -1;
    }
    // Counts requests handed to an entity, before it decides to send, park or refuse them, so a
    // refused SDU is included.
    pdcp_time_line_stat_t& tl = pdcp->tl_stat();
    if (lc == PDCP_ON_DEMAND_LCID) {
        tl.tx_drb1.on_demand_rcv_cnt++;
        tl.total_tx_drb1.on_demand_rcv_cnt++;
    } else if (lc == PDCP_METER_LCID) {
        tl.tx_drb3.sdu_rcv_cnt++;
        tl.total_tx_drb3.sdu_rcv_cnt++;
    } else {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=%d lcid=%d\n", __func__, req.rnti, req.link, lc);
    }
    // The result is 0 even if the entity refuses the SDU, because it then answers DDC with this
    // very block.
    e->rcv_pdu_req(msgBlock);
    return 0;
}

// The indication is attached to the block that already holds the SDU. count appears in the trace
// but is not part of the record.
void PdcpDdc::snd_pdcp_ddc_data_ind(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t rb_id,
                                    uint16_t data_leng, uint32_t count) {
    if (__chk_mblk_null_f(mblk, __func__) != 0)
        return;
    auto* ind = static_cast<pdcp_ddc_data_ind_t*>(
        mblk->AllocParam(sizeof(pdcp_ddc_data_ind_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, ind, __func__) != 0)
        return;
    ind->rnti = rnti;
    ind->link = link;
    ind->rb_id = rb_id;
    ind->data_leng = data_leng;
    ind->rsvd = 0;
    mblk->SetMsgID(PDCP_DDC_DATA_IND);
    pdcp_mix_print(MW_MASK_PRI, mblk->rd_ptr(), mblk->Length(),
                   "-> PDCP_DDC_DATA_IND r=0x%x l=%d rbid=%d len=%d count=%d", rnti, link, rb_id,
                   data_leng, static_cast<int>(count));
    pdcp_put_to(m_pdcpInstance->ports().ddc_task, mblk, __func__);
}

// link is traced but not written to the record. A nonzero result adds the abnormal mask to the
// trace.
void PdcpDdc::snd_pdcp_ddc_report_cnf(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t eb_id,
                                      uint8_t msg_type, uint8_t svc_id, int8_t result) {
    if (__chk_mblk_null_f(mblk, __func__) != 0)
        return;
    auto* cnf = static_cast<pdcp_ddc_report_cnf_t*>(
        mblk->AllocParam(sizeof(pdcp_ddc_report_cnf_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, cnf, __func__) != 0)
        return;
    cnf->rnti = rnti;
    cnf->eb_id = eb_id;
    cnf->msg_type = msg_type;
    cnf->result = result;
    cnf->svc_id = svc_id;
    cnf->rsvd[0] = cnf->rsvd[1] = 0;
    mblk->SetMsgID(PDCP_DDC_REPORT_CNF);
    pdcp_print(result != 0 ? (MW_MASK_PRI | MW_MASK_ABN) : MW_MASK_PRI,
               "-> PDCP_DDC_REPORT_CNF r=0x%x l=%d ebid=%d msg_type=0x%x svc_id=0x%x result=%d\n",
               rnti, link, eb_id, msg_type, svc_id, result);
    pdcp_put_to(m_pdcpInstance->ports().ddc_task, mblk, __func__);
}

// Consumes the block on both paths. The message type is cut to its low byte, so 0x0123 is
// confirmed as 0x23.
void PdcpDdc::answer_data_req(MwMsgBlock* mblk, int8_t result) {
    auto* req = pdcp_record_of<ddc_pdcp_data_req_t>(mblk);
    if (req == nullptr) {
        pdcp_print(MW_MASK_ABN, "%s] block without DDC's record released\n", __func__);
        mblk->Release(__func__, __LINE__);
        return;
    }
    const ddc_pdcp_data_req_t rec = *req;
    snd_pdcp_ddc_report_cnf(mblk, rec.rnti, rec.link, static_cast<uint8_t>(rec.eb_id),
                            static_cast<uint8_t>(rec.report_msg_type & 0xFF), rec.svc_id, result);
}
