// RlcRrc: the RLC's interface to RRC: RRC's queued requests to the RLC and the RLC's answers and
// indications to the RRC task.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"

class Rlc;
class RlcEntity;

class RlcRrc {
public:
    explicit RlcRrc(Rlc* rlc) : m_rlcInstance(rlc) {}
    virtual ~RlcRrc() {}

    void ReceiveHandler(MwMsgBlock* mblk);
    // 0 when the entity took the block, -1 when the caller must release it.
    int rcv_rrc_rlc_pdu_req(MwMsgBlock* mblk);

    // Re-uses the block of an uplink PDU on lcid 0.
    void snd_rlc_rrc_pdu_ind(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_type,
                             uint8_t lc_id, uint16_t pdu_leng);
    // A completed re-establishment arms the context's 500 ms data notification.
    void rcv_rrc_rlc_reestablish_cplt(MwMsgBlock* mblk);
    // PDCP's re-establishment answer passed on to RRC on the same block.
    void snd_rlc_rrc_reestablish_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t result);
    void snd_rlc_rrc_report_cnf(uint16_t rnti, uint8_t link, uint8_t lc_id, uint8_t msg_type,
                                int8_t result);
    // A report on a channel, such as its retransmission limit passed (type 1).
    void snd_rlc_rrc_report_ind(uint16_t rnti, uint8_t link, uint8_t lc_id, uint8_t msg_type);
    // A PDU arrived on a suspended entity of a context that is not being re-established.
    void snd_rlc_rrc_reestablish_cplt(uint16_t rnti, uint8_t link);

    // Books the deletion of an entity by its kind for the memory statistics.
    static void S_DELETE_RLC_ENTITY(uint8_t entity_type, RlcEntity* entity, const char* caller,
                                    int line);

    Rlc* m_rlcInstance;
};
