/*
 * Takes messages that arrive from the MAC, sorts them by message ID, and builds two kinds of
 * request that go back to the MAC task. A received PDU goes either straight to RRC or to the
 * entity that the RNTI context holds for its logical channel, while the other messages end in
 * counters, a context update or a log line. Block ownership ties the receive side together: a
 * handler that passes the block on must say so, because the dispatcher releases whatever is left.
 * Receive and ARQ counters are kept in the time-line statistics of the shared RLC instance.
 */
#include "rlc_mac.h"

#include "mw_block_pool.h"
#include "rlc.h"
#include "rlc_block_check.h"
#include "rlc_entity.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_rrc.h"
#include "rlc_text.h"

namespace {

// Gives the parameter area as a T, or null when it is absent or shorter than T, so a handler that
// tests for null never reads fields past the end of a short record. A longer area is accepted.
template <typename T>
T* param_of(MwMsgBlock* mblk) {
    if (mblk->GetParam() == nullptr || mblk->GetParamSize() < static_cast<int32_t>(sizeof(T)))
        return nullptr;
    return static_cast<T*>(mblk->GetParam());
}

}  // namespace

// Each block must be released or handed on exactly once. The PDU path returns early because its
// block may already belong to RRC or an entity; all other messages, unknown IDs included, fall
// through to the release at the end, so their handlers must neither release nor keep the block.
void RlcMac::ReceiveHandler(MwMsgBlock* mblk) {
    switch (mblk->GetMsgID()) {
        case MAC_RLC_PDU_IND:
            if (rcv_mac_rlc_pdu_ind(mblk) == -1)
                mblk->Release(__func__, __LINE__);
            return;
        case MAC_RLC_LAST_SPS_RSC_NOTI:
            rcv_mac_rlc_last_sps_rsc_noti(mblk);
            break;
        case MAC_RLC_ARQ_RESULT:
            rcv_mac_rlc_arq_result(mblk);
            break;
        default:
            rlc_print(MW_MASK_ABN, "RlcMac %s] msgId=0x%x\n", __func__, mblk->GetMsgID());
            break;
    }
    mblk->Release(__func__, __LINE__);
}

// Returns 0 once the block has been handed on, and -1 while it still belongs to the caller, which
// then releases it. A new exit has to keep to this, or the block is leaked or released twice.
int RlcMac::rcv_mac_rlc_pdu_ind(MwMsgBlock* mblk) {
    auto* ind = param_of<mac_rlc_pdu_ind_t>(mblk);
    if (ind == nullptr) {
        rlc_print(MW_MASK_ABN, "%s] no parameter msgBlock=%p\n", __func__,
                  static_cast<void*>(mblk));
        return -1;
    }
    rlc_mix_print(RLC_MASK_PMP | MW_MASK_PRI, mblk->rd_ptr(), mblk->Length(),
                  "<- MAC_RLC_PDU_IND r=0x%x l=%d l_ch=%d lc_id=%d len=%d msgBlock=%p", ind->rnti,
                  ind->link, ind->lc_type, ind->lc_id, ind->pdu_leng, static_cast<void*>(mblk));

    rlc_time_line_stat_t& tl = m_rlcInstance->tl_stat_rlc;
    // Counting comes before the context and entity checks, so a PDU refused further down is
    // included. A 100-byte PDU on lc_id 3 adds 1 and 100 to both rx_drb1 and total_rx_drb1. Other
    // channels are only logged here and still go on to delivery.
    switch (ind->lc_id) {
        case 1:
            tl.rx_srb1.sdu_rcv_cnt++;
            tl.total_rx_srb1.sdu_rcv_cnt++;
            tl.rx_srb1.pdu_rcv_bytes += ind->pdu_leng;
            tl.total_rx_srb1.pdu_rcv_bytes += ind->pdu_leng;
            break;
        case 3:
            tl.rx_drb1.sdu_rcv_cnt++;
            tl.total_rx_drb1.sdu_rcv_cnt++;
            tl.rx_drb1.pdu_rcv_bytes += ind->pdu_leng;
            tl.total_rx_drb1.pdu_rcv_bytes += ind->pdu_leng;
            break;
        case 5:
            tl.rx_drb3.sdu_rcv_cnt++;
            tl.total_rx_drb3.sdu_rcv_cnt++;
            tl.rx_drb3.pdu_rcv_bytes += ind->pdu_leng;
            tl.total_rx_drb3.pdu_rcv_bytes += ind->pdu_leng;
            break;
        default:
            rlc_print(MW_MASK_ABN, "%s] lcid=%d\n", __func__, ind->lc_id);
            break;
    }

    // ind points into the block's parameter area, so it must not be read after the block is handed
    // on; the copies stay valid.
    const uint16_t rnti = ind->rnti;
    const uint8_t link = ind->link;
    const uint8_t lc_id = ind->lc_id;
    const uint16_t len = ind->pdu_leng;
    // Channel 0 goes to RRC before any context lookup, so it also works for an RNTI that has no
    // context.
    if (lc_id == 0) {
        rlc_mix_print(MW_MASK_TRF, mblk->rd_ptr(), mblk->Length(),
                      "%s] r=0x%x l=%d lcid=%d mblk=%p len=%d", __func__, rnti, link, lc_id,
                      static_cast<void*>(mblk), len);
        m_rlcInstance->m_rrcInterface->snd_rlc_rrc_pdu_ind(mblk, rnti, link, ind->lc_type, lc_id,
                                                           len);
        return 0;
    }
    RlcRntiContext* ctxt = m_rlcInstance->SearchRntiContext(rnti, link, 1, __func__, __LINE__);
    if (ctxt == nullptr) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x l=%d mblk=%p len=%d\n", __func__, rnti, link,
                  static_cast<void*>(mblk), len);
        return -1;
    }
    // lc_id comes from the message and indexes the entity table next, so the range test has to
    // stay ahead of that access.
    if (lc_id >= RLC_MAX_LCID) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x lcid=%d max=%d\n", __func__, rnti, lc_id, RLC_MAX_LCID);
        return -1;
    }
    RlcEntity* entity = ctxt->entity[lc_id];
    if (entity == nullptr) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x l=%s lcid[%d]=NULL\n", __func__, rnti,
                  get_rlc_link(link), lc_id);
        return -1;
    }
    rlc_mix_print(MW_MASK_TRF, mblk->rd_ptr(), mblk->Length(),
                  "%s] r=0x%x l=%d lcid=%d msgBlock=%p len=%d", __func__, rnti, link, lc_id,
                  static_cast<void*>(mblk), len);
    entity->rcv_pdu_ind(mblk);
    return 0;
}

// Looks the context up on the slave link and only logs the outcome; the block stays with the
// dispatcher.
void RlcMac::rcv_mac_rlc_last_sps_rsc_noti(MwMsgBlock* mblk) {
    auto* noti = param_of<mac_rlc_last_sps_rsc_noti_t>(mblk);
    if (noti == nullptr)
        return;
    rlc_print(RLC_MASK_SPS | MW_MASK_PRI, "<- MAC_RLC_LAST_SPS_RSC_NOTI r=0x%x lcid=%d\n",
              noti->rnti, noti->lc_id);
    RlcRntiContext* ctxt =
        m_rlcInstance->SearchRntiContext(noti->rnti, _L2__LINK_SLAVE, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return;
    if (ctxt->is_end_dev_rnti) {
        rlc_print(RLC_MASK_SPS,
                  "<- MAC_RLC_LAST_SPS_RSC_NOTI r=0x%x lcid=%d sps_mode==ONLY_USE_FAIL\n",
                  noti->rnti, noti->lc_id);
        return;
    }
    // The relay's SPS clean-up belongs to the device role, which this gateway never runs.
    rlc_print(RLC_MASK_SPS | MW_MASK_TST,
              "<- MAC_RLC_LAST_SPS_RSC_NOTI r=0x%x lcid=%d relay device\n", noti->rnti,
              noti->lc_id);
}

void RlcMac::rcv_mac_rlc_arq_result(MwMsgBlock* mblk) {
    auto* res = param_of<mac_rlc_arq_result_t>(mblk);
    if (res == nullptr)
        return;
    if (res->result == mac_rlc_result_fail) {
        rlc_print(MW_MASK_PRI, RLC_RED "<- MAC_RLC_ARQ_RESULT r=0x%x l=%s ret=%d\n" RLC_COLOR_END,
                  res->rnti, get_rlc_link(res->link), res->result);
    } else {
        rlc_print(MW_MASK_PRI, "<- MAC_RLC_ARQ_RESULT r=0x%x l=%s ret=%d\n", res->rnti,
                  get_rlc_link(res->link), res->result);
    }
    // Results are counted before the lookup, so those for an unknown RNTI count too: three results
    // with one failure add 3 to the total and 1 to the failures.
    rlc_time_line_stat_t& tl = m_rlcInstance->tl_stat_rlc;
    tl.tx_arq_result__total_cnt++;
    if (res->result == mac_rlc_result_fail)
        tl.tx_arq_result__fail_cnt++;
    RlcRntiContext* ctxt =
        m_rlcInstance->SearchRntiContext(res->rnti, res->link, 1, __func__, __LINE__);
    // The context is told of successes as well as failures.
    if (ctxt != nullptr)
        ctxt->update_control_pdu_size(res->result);
}

// Does nothing when not_pnr is set. It returns no status, so a caller cannot tell whether the
// request was sent.
void RlcMac::snd_rlc_mac_pdu_noti_req(uint16_t rnti, uint8_t link, uint8_t mpdu_type,
                                      uint32_t pdu_leng) {
    if (not_pnr)
        return;
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 0, false);
    if (__chk_mblk_null_f(mblk, __func__) != 0)
        return;
    auto* req = static_cast<rlc_mac_pdu_noti_req_t*>(
        mblk->AllocParam(sizeof(rlc_mac_pdu_noti_req_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, req, __func__) != 0)
        return;
    req->rnti = rnti;
    req->link = link;
    req->mpdu_type = mpdu_type;
    req->pdu_leng = pdu_leng;
    mblk->SetMsgID(RLC_MAC_PDU_NOTI_REQ);
    rlc_print(RLC_MASK_PNR | MW_MASK_PRI,
              "-> RLC_MAC_PDU_NOTI_REQ r=0x%x l=%d mpdu_type=%d len=%d\n", rnti, link, mpdu_type,
              pdu_leng);
    rlc_put_to(m_rlcInstance->ports().mac_task, mblk, __func__);
}

// Sends the caller's own block, with the request record attached as its parameter and the PDU
// bytes left in place. The length reported is the block's own, not one given by the caller.
void RlcMac::snd_rlc_mac_m5_pdu_req(MwMsgBlock* mblk, uint16_t rnti, uint8_t link) {
    if (__chk_mblk_null_f(mblk, __func__) != 0)
        return;
    const int32_t len = mblk->Length();
    auto* req = static_cast<rlc_mac_m5_pdu_req_t*>(
        mblk->AllocParam(sizeof(rlc_mac_m5_pdu_req_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, req, __func__) != 0)
        return;
    req->rnti = rnti;
    req->link = link;
    req->pdu_leng = static_cast<uint32_t>(len);
    mblk->SetMsgID(RLC_MAC_M5_PDU_REQ);
    rlc_mix_print(MW_MASK_PRI, mblk->rd_ptr(), len, "-> RLC_MAC_M5_PDU_REQ r=0x%x l=%d pdu_leng=%d",
                  rnti, link, len);
    rlc_put_to(m_rlcInstance->ports().mac_task, mblk, __func__);
}
