// RlcMac: the RLC's interface to the MAC: the MAC's queued messages to the RLC and the RLC's
// messages to the MAC task.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"

class Rlc;

class RlcMac {
public:
    explicit RlcMac(Rlc* rlc) : m_rlcInstance(rlc) {}
    virtual ~RlcMac() {}

    void ReceiveHandler(MwMsgBlock* mblk);
    // 0 when the block was passed on, -1 when the caller must release it.
    int rcv_mac_rlc_pdu_ind(MwMsgBlock* mblk);
    void rcv_mac_rlc_last_sps_rsc_noti(MwMsgBlock* mblk);
    void rcv_mac_rlc_arq_result(MwMsgBlock* mblk);

    void snd_rlc_mac_pdu_noti_req(uint16_t rnti, uint8_t link, uint8_t mpdu_type,
                                  uint32_t pdu_leng);
    void snd_rlc_mac_m5_pdu_req(MwMsgBlock* mblk, uint16_t rnti, uint8_t link);

    Rlc* m_rlcInstance;
    // Holds back the data notifications to the MAC while set (a test switch).
    uint8_t not_pnr = 0;
};
