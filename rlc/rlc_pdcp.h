// RlcPdcp: the RLC's interface to PDCP: PDCP's queued messages to the RLC and the RLC's
// messages to the PDCP task.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"
#include "rlc_sdu_buff.h"

class Rlc;
class RlcRntiContext;

class RlcPdcp {
public:
    explicit RlcPdcp(Rlc* rlc) : m_rlcInstance(rlc) {}
    virtual ~RlcPdcp() {}

    void ReceiveHandler(MwMsgBlock* mblk);
    // 0 when the entity took the block, -1 when the caller must release it.
    int rcv_pdcp_rlc_pdu_req(MwMsgBlock* mblk);
    // A request of PDCP that no entity takes gives PDCP its SDU's sequence number (the first
    // byte the block holds) back, so that PDCP's window moves on.
    void give_back_pdcp_sn(const MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id);

    // A reassembled SDU: 0 when the block passed to PDCP (or was released, refused as too
    // long); -1 when its record could not be had: the block stays the caller's, untouched.
    int snd_rlc_pdcp_pdu_ind(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                             uint16_t pdu_leng, uint8_t is_reest);
    void snd_rlc_pdcp_report_cnf(uint16_t rnti, uint8_t link, uint8_t lc_id, uint8_t eb_id,
                                 uint16_t report_msg_type, int8_t result, uint8_t svc_id);

    // ---- PDCP's further messages (each handler owns the block) ----
    void rcv_pdcp_rlc_sps_tx_result(MwMsgBlock* mblk);
    // 0 when the answer went on to RRC, -1 when the block was released.
    int rcv_pdcp_rlc_reestablish_rsp(MwMsgBlock* mblk);
    void rcv_pdcp_rlc_pdu_noti_req(MwMsgBlock* mblk);

    // ---- the RLC's further messages to PDCP ----
    // Slave-link SPS path: the SDU's own block goes to PDCP past the SDU's first byte.
    void snd_rlc_pdcp_sps_data_req(uint16_t rnti, uint8_t link, uint8_t lc_id, uint8_t eb_id,
                                   rlc_sdu_buff_t* sdu);
    // After the RLC re-established every entity of the context.
    void snd_rlc_pdcp_reestablish_req(RlcRntiContext* ctxt);
    // Acknowledgement (0), refusal or discard (21) of one PDCP PDU; never_sent 1 when it never
    // went to the air whole (the peer cannot have it), 0 when it may have. -1 when no message
    // block could be had for it (nothing went: the caller may send it again), else 0.
    int snd_rlc_pdcp_pdu_cnf(uint16_t rnti, uint8_t link, int8_t lc_id, uint8_t pdcp_sn,
                             int8_t result, uint8_t never_sent);

    Rlc* m_rlcInstance;
};
