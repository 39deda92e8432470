/*
 * Passes SDUs straight through in both directions. Downlink goes to send_data_sdu without asking
 * is_tx_window_open; uplink strips the SN byte and hands the rest to DDC, the SN serving only for
 * logging and as the next reference.
 */
#include "pdcp_drb_um.h"

#include "pdcp_ddc.h"
#include "pdcp_print.h"
#include "pdcp_rlc.h"
#include "pdcp_rnti_context.h"
#include "pdcp_task.h"

void PdcpDrbUm::rcv_pdu_req(MwMsgBlock* mblk) {
    send_data_sdu(mblk);
}

int PdcpDrbUm::rcv_pdu_ind(MwMsgBlock* mblk) {
    return rcv_data_pdu_ind(mblk);
}

int PdcpDrbUm::rcv_data_pdu_ind(MwMsgBlock* mblk) {
    // A PDU of just the header passes and gives an SDU of length 0.
    if (mblk == nullptr || mblk->Length() < PDCP_HEADER_LEN)
        return -1;
    const uint16_t pdu_leng = static_cast<uint16_t>(mblk->Length());
    const uint8_t sn = mblk->rd_ptr()[0];
    mblk->rd_ptr(PDCP_HEADER_LEN);
    submit_normal(mblk, sn, static_cast<uint16_t>(pdu_leng - PDCP_HEADER_LEN));
    return 0;
}

void PdcpDrbUm::submit_normal(MwMsgBlock* mblk, uint8_t sn, uint16_t sdu_leng) {
    // rcv_rx_sn is signed, so it is cast back before adding: the initial -1 reads as 255 and
    // expects 0, and SN 200, stored as -56, expects 201.
    const uint8_t expected = static_cast<uint8_t>(static_cast<uint8_t>(rcv_rx_sn) + 1);
    if (sn != expected)
        pdcp_print(MW_MASK_ABN, PDCP_RED "%s] rcv PDCP_SN=%d prev_rx_sn=%d\n" PDCP_COLOR_END,
                   __func__, sn, static_cast<uint8_t>(rcv_rx_sn));
    rcv_rx_sn = static_cast<int8_t>(sn);
    pdcp_mix_print(PDCP_MASK_RXD, mblk->rd_ptr(), mblk->Length(), "%s] rcv PDCP_SN=%d", __func__,
                   sn);
    Pdcp::Instance()->m_ddcInterface->snd_pdcp_ddc_data_ind(mblk, rnti(), link(), _rb_id, sdu_leng,
                                                            0);
}

void PdcpDrbUm::show_info(uint8_t indent_num) {
    show_base(indent_num);
}
