// PdcpRrc: PDCP's RRC side: the handlers of RRC's requests, each answered on the request's own
// block with the request's identities, and the senders towards RRC.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"
#include "pdcp_msg.h"

class Pdcp;
class PdcpRntiContext;

class PdcpRrc {
public:
    explicit PdcpRrc(Pdcp* pdcp) : m_pdcpInstance(pdcp) {}
    virtual ~PdcpRrc() {}

    void ReceiveHandler(MwMsgBlock* msgBlock);

    // Each copies the request's identities into the caller's variables first, then acts:
    // 0 on success, -1 on failure.
    int rcv_rrc_pdcp_config_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link, uint8_t* lcid);
    int rcv_rrc_pdcp_rnti_release_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link);
    int rcv_rrc_pdcp_meter_info_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link);
    int rcv_rrc_pdcp_meter_info_del_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link);
    int rcv_rrc_pdcp_meter_add_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link,
                                   uint8_t* lc_id);
    int rcv_rrc_pdcp_meter_del_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link,
                                   uint8_t* lc_id);
    int rcv_rrc_pdcp_suspend_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link);
    int rcv_rrc_pdcp_reestablish_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link);
    int rcv_rrc_pdcp_resume_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link);
    // No answer: 0 when the entity took the block, -1 when the caller releases it.
    int rcv_rrc_pdcp_pdu_req(MwMsgBlock* msgBlock);
    int rcv_rrc_pdcp_sps_tx_result(MwMsgBlock* msgBlock);

    // ---- senders (answers on the request's block) ----
    void snd_pdcp_rrc_config_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                                 uint8_t result);
    void snd_pdcp_rrc_rnti_release_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                       uint8_t result);
    void snd_pdcp_rrc_meter_info_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t result);
    void snd_pdcp_rrc_meter_add_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                                    uint8_t result);
    void snd_pdcp_rrc_meter_info_del_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                         uint8_t result);
    void snd_pdcp_rrc_meter_del_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                                    uint8_t result);
    void snd_pdcp_rrc_suspend_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t result);
    void snd_pdcp_rrc_reestablish_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                      uint8_t result);
    void snd_pdcp_rrc_resume_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t result);
    void snd_pdcp_rrc_pdu_ind(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                              uint32_t pdu_leng);
    void snd_pdcp_rrc_sps_rx_notify(uint16_t rnti, uint8_t eb_id, uint8_t pdcp_sn);

    // Deletes the entity of slot lc of ctxt (the slot is cleared first, under the list lock).
    void delete_entity(PdcpRntiContext* ctxt, int lc);

    Pdcp* m_pdcpInstance;

private:
    // The request of form (rnti, link): copies its identities for the answer, traces it under
    // mask (with the identities, or as "data") and finds the device's context (null, with the
    // missing-context line, when none).
    PdcpRntiContext* link_request(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link, int32_t mask,
                                  const char* name, bool with_ids, const char* func, int line);
    // A meter-bearer request: the same for its record, also copying lc_id for the answer.
    PdcpRntiContext* meter_request(MwMsgBlock* msgBlock, rrc_pdcp_meter_bearer_req_t* req,
                                   uint16_t* rnti, uint8_t* link, uint8_t* lc_id, const char* name,
                                   const char* func, int line);
    // The answers of the form (rnti, link, lc_id, u32 result) and (rnti, link, u8 result).
    void snd_lcid_rsp(MwMsgBlock* mblk, uint16_t id, const char* name, uint16_t rnti, uint8_t link,
                      uint8_t lc_id, uint8_t result);
    void snd_link_rsp(MwMsgBlock* mblk, uint16_t id, const char* name, uint16_t rnti, uint8_t link,
                      uint8_t result);
};
