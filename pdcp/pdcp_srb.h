// PdcpSrb: the signalling bearer entity between RRC and RLC. It drops an RRC message that
// meets a closed send window and hands received messages to RRC.
#pragma once

#include "pdcp_entity.h"

class PdcpSrb : public PdcpEntity {
public:
    ~PdcpSrb() override {}
    void rcv_pdu_req(MwMsgBlock* mblk) override;
    int rcv_pdu_ind(MwMsgBlock* mblk) override;
    void show_info(uint8_t indent_num) override;
    void rcv_vta(uint8_t sn) override;
    void rcv_give_back(uint8_t sn, uint8_t never_sent) override;
};
