// RlcRrc: the RLC's interface to RRC: RRC's queued requests to the RLC and the RLC's answers and
// indications to the RRC task.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"

class Rlc;
class RlcEntity;
class RlcRntiContext;

class RlcRrc {
public:
    explicit RlcRrc(Rlc* rlc) : m_rlcInstance(rlc) {}
    virtual ~RlcRrc() {}

    // What a request names, captured before its block carries the answer.
    struct ReqKey {
        uint16_t rnti;
        uint8_t link;
        uint8_t lc_id;
    };

    void ReceiveHandler(MwMsgBlock* mblk);
    // Each handler: 0 on success, -1 on failure; key gets what the answer repeats.
    int rcv_rrc_rlc_config_req(MwMsgBlock* mblk, ReqKey* key);
    int rcv_rrc_rlc_rnti_release_req(MwMsgBlock* mblk, ReqKey* key);
    int rcv_rrc_rlc_meter_info_req(MwMsgBlock* mblk, ReqKey* key);
    int rcv_rrc_rlc_meter_add_req(MwMsgBlock* mblk, ReqKey* key);
    int rcv_rrc_rlc_meter_info_del_req(MwMsgBlock* mblk, ReqKey* key);
    int rcv_rrc_rlc_meter_del_req(MwMsgBlock* mblk, ReqKey* key);
    int rcv_rrc_rlc_param_req(MwMsgBlock* mblk, ReqKey* key);
    int rcv_rrc_rlc_suspend_req(MwMsgBlock* mblk, ReqKey* key);
    // 0 when PDCP was asked (the request block is released then; PDCP's answer goes on to RRC),
    // -1 when the caller answers at once.
    int rcv_rrc_rlc_reestablish_req(MwMsgBlock* mblk, ReqKey* key);
    int rcv_rrc_rlc_resume_req(MwMsgBlock* mblk, ReqKey* key);
    // Passes the block on to the MAC or releases it.
    void rcv_rrc_rlc_m5_reest_pdu_req(MwMsgBlock* mblk);
    // 0 when the entity took the block, -1 when the caller must release it.
    int rcv_rrc_rlc_pdu_req(MwMsgBlock* mblk);

    // Answers built in the request's block.
    void snd_rlc_rrc_config_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                                uint8_t result);
    void snd_rlc_rrc_rnti_release_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                      uint8_t result);
    void snd_rlc_rrc_meter_info_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t result);
    void snd_rlc_rrc_meter_info_del_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                        uint8_t result);
    void snd_rlc_rrc_meter_add_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                                   uint8_t result);
    void snd_rlc_rrc_meter_del_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                                   uint8_t result);
    void snd_rlc_rrc_param_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t result);
    void snd_rlc_rrc_suspend_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t result);
    void snd_rlc_rrc_resume_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t result);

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
    // Books and deletes the entity on lcid of ctxt and clears its slot (nothing when empty).
    static void delete_entity(RlcRntiContext* ctxt, uint8_t lcid, const char* caller, int line);
    // Puts entity on lcid of ctxt under the lock the walks over the contexts hold.
    static void install_entity(RlcRntiContext* ctxt, uint8_t lcid, RlcEntity* entity);

    Rlc* m_rlcInstance;

private:
    // An answer of (rnti, link, result), or of (rnti, link, lc_id, result), in the request's
    // block; text is its trace, a format of those values in that order.
    void snd_link_rsp(MwMsgBlock* mblk, uint16_t id, uint16_t rnti, uint8_t link, uint8_t result,
                      int32_t mask, const char* text);
    void snd_meter_rsp(MwMsgBlock* mblk, uint16_t id, uint16_t rnti, uint8_t link, uint8_t lc_id,
                       uint8_t result, const char* text);
    RlcRntiContext* link_req_context(MwMsgBlock* mblk, ReqKey* key, const char* title);
};
