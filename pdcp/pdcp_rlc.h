// PdcpRlc: PDCP's RLC side: the handlers of RLC's messages and PDCP's requests to RLC.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"

class Pdcp;

class PdcpRlc {
public:
    explicit PdcpRlc(Pdcp* pdcp) : m_pdcpInstance(pdcp) {}
    virtual ~PdcpRlc() {}

    void ReceiveHandler(MwMsgBlock* msgBlock);
    int rcv_rlc_pdcp_pdu_ind(MwMsgBlock* msgBlock);
    void rcv_rlc_pdcp_report_cnf(MwMsgBlock* msgBlock);
    void rcv_rlc_pdcp_report_ind(MwMsgBlock* msgBlock);
    int rcv_rlc_pdcp_sps_data_req(MwMsgBlock* msgBlock);
    int rcv_rlc_pdcp_reestablish_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link);
    void rcv_rlc_pdcp_pdu_cnf(MwMsgBlock* msgBlock);

    // The PDU at the block's read pointer, with RLC's record in place of the one it had.
    void snd_pdcp_rlc_pdu_req(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                              uint8_t eb_id, uint8_t eb_sn, uint16_t report_msg_type,
                              uint16_t pdu_leng, uint8_t svc_id, uint32_t discard_timeout);
    void snd_pdcp_rlc_sps_tx_result(uint16_t rnti, uint8_t lc_id, int8_t eb_id, uint8_t sps_sn,
                                    uint8_t result);
    void snd_pdcp_rlc_reestablish_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                      uint8_t result);
    void snd_pdcp_rlc_pdu_noti_req(uint16_t rnti, uint8_t link, uint8_t lc_id);

    Pdcp* m_pdcpInstance;
};
