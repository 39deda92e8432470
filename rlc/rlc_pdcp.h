// RlcPdcp: the RLC's interface to PDCP: PDCP's queued messages to the RLC and the RLC's
// messages to the PDCP task.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"

class Rlc;

class RlcPdcp {
public:
    explicit RlcPdcp(Rlc* rlc) : m_rlcInstance(rlc) {}
    virtual ~RlcPdcp() {}

    void ReceiveHandler(MwMsgBlock* mblk);
    // 0 when the entity took the block, -1 when the caller must release it.
    int rcv_pdcp_rlc_pdu_req(MwMsgBlock* mblk);

    // A reassembled SDU; the block passes to PDCP (or is released when refused).
    void snd_rlc_pdcp_pdu_ind(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                              uint16_t pdu_leng, uint8_t is_reest);
    void snd_rlc_pdcp_report_cnf(uint16_t rnti, uint8_t link, uint8_t lc_id, uint8_t eb_id,
                                 uint16_t report_msg_type, int8_t result, uint8_t svc_id);

    Rlc* m_rlcInstance;
};
