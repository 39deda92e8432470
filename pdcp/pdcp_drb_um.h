// PdcpDrbUm: an unacknowledged-mode data bearer entity: no window and no parking; every
// received PDU goes to DDC, gaps and repeats alike.
#pragma once

#include "pdcp_entity.h"

class PdcpDrbUm : public PdcpEntity {
public:
    ~PdcpDrbUm() override {}
    void rcv_pdu_req(MwMsgBlock* mblk) override;
    int rcv_pdu_ind(MwMsgBlock* mblk) override;
    void show_info(uint8_t indent_num) override;

    int rcv_data_pdu_ind(MwMsgBlock* mblk);
    void submit_normal(MwMsgBlock* mblk, uint8_t sn, uint16_t sdu_leng);
};
