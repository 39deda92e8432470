// PDCP's messages to the RLC besides the SDU requests: SPS transfer results, the answer to a
// re-establishment and the request to announce buffered data to the MAC.
#include "rlc.h"
#include "rlc_pdcp.h"
#include "rlc_print.h"
#include "rlc_record.h"
#include "rlc_rnti_context.h"
#include "rlc_rrc.h"

namespace {}  // namespace

// Counts each result twice: first by the transfer's own outcome, then by that outcome paired with
// what proc_sps_tx_result returned. The second count needs a context, so without one only the
// first is made. The block is released on each path.
void RlcPdcp::rcv_pdcp_rlc_sps_tx_result(MwMsgBlock* mblk) {
    auto* req = rlc_record_of<pdcp_rlc_sps_data_result_t>(mblk, __func__);
    if (req == nullptr) {
        mblk->Release(__func__, __LINE__);
        return;
    }
    // Any value other than sps_data_result_success counts as a failure, including values outside
    // the enum.
    const bool fail = req->result != sps_data_result_success;
    rlc_mix_print(
        fail ? (RLC_MASK_SPS | MW_MASK_PRI | MW_MASK_ABN) : (RLC_MASK_SPS | MW_MASK_PRI), req,
        sizeof(*req),
        "%s<- PDCP_RLC_SPS_TX_RESULT r=0x%x lcid=%d ebid=%d sps_sn=%d result=%d" RLC_COLOR_END,
        fail ? RLC_RED : RLC_GREEN, req->rnti, req->lc_id, req->eb_id, req->sps_sn, req->result);
    rlc_time_line_stat_t& tl = m_rlcInstance->tl_stat_rlc;
    if (fail)
        rlc_tl_count(tl.tx_drb3.sps_fail_cnt, tl.total_tx_drb3.sps_fail_cnt);
    else
        rlc_tl_count(tl.tx_drb3.sps_succ_cnt, tl.total_tx_drb3.sps_succ_cnt);
    // The record has no link field; the lookup always uses the slave link.
    RlcRntiContext* ctxt =
        m_rlcInstance->SearchRntiContext(req->rnti, _L2__LINK_SLAVE, 1, __func__, __LINE__);
    if (ctxt != nullptr) {
        // Bearer ids 3-32 map to their meter channel.
        const int eb_idx = req->eb_id - 3;
        // Bearer id 5 reads map entry 2, while id 2 gives index -1 and so lcid -1 without touching
        // the map.
        const int8_t lcid =
            eb_idx >= 0 && eb_idx < RLC_SPS_MAP_NUM ? ctxt->_sps_ebid_to_lcid[eb_idx] : -1;
        // The lcid range is tested before it indexes _sps_timer, so an unmapped bearer (-1) skips
        // the timer but still goes on to proc_sps_tx_result.
        if (lcid >= RLC_SPS_LCID && lcid < RLC_SPS_LCID + RLC_SPS_MAP_NUM &&
            ctxt->_sps_timer[lcid - RLC_SPS_LCID] != nullptr)
            ctxt->stop_sps_timer(static_cast<uint8_t>(lcid), req->eb_id, __func__, __LINE__);
        const int8_t ret = ctxt->proc_sps_tx_result(req, 0);
        // A failed transfer with ret 0 raises sps_fail__am_succ_cnt; a successful one with a
        // nonzero ret raises sps_succ__um_fail_cnt.
        if (ret != 0) {
            rlc_print(RLC_MASK_SPS, "%s] ret=%d\n", __func__, ret);
            if (fail)
                rlc_tl_count(tl.tx_drb3.sps_fail__am_fail_cnt,
                             tl.total_tx_drb3.sps_fail__am_fail_cnt);
            else
                rlc_tl_count(tl.tx_drb3.sps_succ__um_fail_cnt,
                             tl.total_tx_drb3.sps_succ__um_fail_cnt);
        } else if (fail) {
            rlc_tl_count(tl.tx_drb3.sps_fail__am_succ_cnt, tl.total_tx_drb3.sps_fail__am_succ_cnt);
        } else {
            rlc_tl_count(tl.tx_drb3.sps_succ__um_succ_cnt, tl.total_tx_drb3.sps_succ__um_succ_cnt);
        }
    }
    mblk->Release(__func__, __LINE__);
}

// The answer is forwarded in the block it came in, so on success the block passes to the RRC
// interface and must not be released here.
int RlcPdcp::rcv_pdcp_rlc_reestablish_rsp(MwMsgBlock* mblk) {
    auto* rsp = rlc_record_of<pdcp_rlc_reestablish_rsp_t>(mblk, __func__);
    if (rsp == nullptr) {
        mblk->Release(__func__, __LINE__);
        return -1;
    }
    rlc_mix_print(RLC_MASK_RES | MW_MASK_PRI, rsp, sizeof(*rsp),
                  "<- PDCP_RLC_REESTABLISH_RSP r=0x%x l=%d result=%d", rsp->rnti, rsp->link,
                  rsp->result);
    // The fields are copied out before the block is passed on, so the call does not depend on a
    // record in a block that is being reused.
    const uint16_t rnti = rsp->rnti;
    const uint8_t link = rsp->link;
    const uint8_t result = rsp->result;
    // The context is looked up only to confirm that it still exists; an answer for one already
    // gone is dropped.
    if (m_rlcInstance->SearchRntiContext(rnti, link, 1, __func__, __LINE__) == nullptr) {
        mblk->Release(__func__, __LINE__);
        return -1;
    }
    m_rlcInstance->m_rrcInterface->snd_rlc_rrc_reestablish_rsp(mblk, rnti, link, result);
    return 0;
}

// A missing record or an unknown context drops the request without an answer; all paths meet at
// the single release at the end.
void RlcPdcp::rcv_pdcp_rlc_pdu_noti_req(MwMsgBlock* mblk) {
    auto* req = rlc_record_of<pdcp_rlc_pdu_noti_req_t>(mblk, __func__);
    if (req != nullptr) {
        rlc_mix_print(RLC_MASK_PNR | MW_MASK_ABN, req, sizeof(*req),
                      "<- PDPC_RLC_PDU_NOTI_REQ r=0x%x l=%d lcid=%d", req->rnti, req->link,
                      req->lc_id);
        RlcRntiContext* ctxt =
            m_rlcInstance->SearchRntiContext(req->rnti, req->link, 1, __func__, __LINE__);
        if (ctxt != nullptr)
            ctxt->proc_snd_rlc_mac_pdu_noti_req(req->lc_id, MW_MASK_ABN, __func__, __LINE__);
    }
    mblk->Release(__func__, __LINE__);
}
