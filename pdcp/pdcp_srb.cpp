/*
 * Carries signalling messages both ways for one bearer. Downwards, a message that finds the send
 * window open is made into a PDU and passed to RLC; upwards, the PDCP header is taken off and the
 * rest goes to RRC. The window itself is kept by the base class, which rcv_vta and rcv_give_back
 * call on RLC's reports. Block ownership differs by direction: rcv_pdu_req releases or passes on
 * the block on every path, while rcv_pdu_ind returns -1 to leave it with the caller.
 */
#include "pdcp_srb.h"

#include "pdcp_print.h"
#include "pdcp_rlc.h"
#include "pdcp_rnti_context.h"
#include "pdcp_rrc.h"
#include "pdcp_task.h"

void PdcpSrb::rcv_pdu_req(MwMsgBlock* mblk) {
    auto* req = pdcp_record_of<rrc_pdcp_pdu_req_t>(mblk);
    if (req == nullptr) {
        pdcp_print(MW_MASK_ABN, "%s] lcid=%d without its record\n", __func__, _lc_id);
        mblk->Release(__func__, __LINE__);
        return;
    }
    // Taken by value, so the identities no longer depend on the block once make_pdu works on it.
    const rrc_pdcp_pdu_req_t rec = *req;
    if (!is_tx_window_open()) {
        pdcp_print(MW_MASK_ABN,
                   "%s] r=0x%x lcid=%d seq_idx=%d tx_window is zero vta[%d] <= next_tx_sn[%d] < "
                   "next_tx_sn_max[%d]\n",
                   __func__, rec.rnti, _lc_id, rec.report_msg_type & 0xFF, static_cast<int>(_pvta),
                   static_cast<int>(next_tx_sn), (_pvta + PDCP_TX_WINDOW) & 0xFF);
        mblk->Release(__func__, __LINE__);
        return;
    }
    if (make_pdu(mblk) < 0) {
        mblk->Release(__func__, __LINE__);
        return;
    }
    Pdcp::Instance()->m_rlcInterface->snd_pdcp_rlc_pdu_req(
        mblk, rec.rnti, rec.link, _lc_id, 0, 0, rec.report_msg_type,
        static_cast<uint16_t>(mblk->Length()), 0, discard_timeout);
}

int PdcpSrb::rcv_pdu_ind(MwMsgBlock* mblk) {
    auto* ind = pdcp_record_of<rlc_pdcp_pdu_ind_t>(mblk);
    // The length test must come before the sequence number is read from the first byte.
    if (ind == nullptr || mblk->Length() < PDCP_HEADER_LEN)
        return -1;
    const rlc_pdcp_pdu_ind_t rec = *ind;
    const uint8_t sn = mblk->rd_ptr()[0];
    // Rejected before the header is removed, so the block is unchanged and rcv_rx_sn keeps its
    // value.
    if (rec.is_reest == 1) {
        pdcp_print(MW_MASK_ABN, "%s] lcid=%d rcv_PDCP_SN=%d is_reset=1 so discard [len=%d]\n",
                   __func__, _lc_id, sn, mblk->Length());
        return -1;
    }
    // Length is read after this step, so pdu_leng excludes the header.
    mblk->rd_ptr(PDCP_HEADER_LEN);
    const uint32_t pdu_leng = static_cast<uint32_t>(mblk->Length());
    rcv_rx_sn = static_cast<int8_t>(sn);
    pdcp_mix_print(PDCP_MASK_RXD, mblk->rd_ptr(), mblk->Length(), "%s] rcv PDCP_SN=%d", __func__,
                   sn);
    Pdcp::Instance()->m_rrcInterface->snd_pdcp_rrc_pdu_ind(mblk, rec.rnti, rec.link, rec.lc_id,
                                                           pdu_leng);
    return 0;
}

void PdcpSrb::rcv_vta(uint8_t sn) {
    move_window(sn);
}

void PdcpSrb::rcv_give_back(uint8_t sn, uint8_t never_sent) {
    give_back(sn, never_sent);
}

void PdcpSrb::show_info(uint8_t indent_num) {
    show_base(indent_num);
}
