// PdcpDdc: PDCP's DDC side: DDC's data requests and the data and confirmations PDCP delivers.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"

class Pdcp;

class PdcpDdc {
public:
    explicit PdcpDdc(Pdcp* pdcp) : m_pdcpInstance(pdcp) {}
    virtual ~PdcpDdc() {}

    void ReceiveHandler(MwMsgBlock* msgBlock);
    // 0 when an entity took the block, -1 when the caller releases it.
    int rcv_ddc_pdcp_data_req(MwMsgBlock* msgBlock);

    // The SDU at the block's read pointer goes to DDC.
    void snd_pdcp_ddc_data_ind(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t rb_id,
                               uint16_t data_leng, uint32_t count);
    void snd_pdcp_ddc_report_cnf(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t eb_id,
                                 uint8_t msg_type, uint8_t svc_id, int8_t result);
    // Answers a block that holds DDC's request record at once, with result.
    void answer_data_req(MwMsgBlock* mblk, int8_t result);

    Pdcp* m_pdcpInstance;
};
