// RlcTm: the transparent-mode entity of the common control channel (lcid 0). Each RRC message
// queued on it goes out as one RLC PDU without any RLC header.
#pragma once

#include "rlc_entity.h"

class RlcTm : public RlcEntity {
public:
    RlcTm() = default;
    ~RlcTm() override = default;

    void rcv_pdu_req(MwMsgBlock* mblk) override;
    uint16_t make_pdu(rlc_pdu_list__item_info_t* item, uint8_t* mac_buff,
                      uint16_t buff_size) override;
    void rcv_pdu_ind(MwMsgBlock* mblk) override;
    void suspend() override;
    void reestablish() override;
    void reestablish_tx_sdu() override;
    int get_pdu_leng_list_item__newtx(RlcPduList* list, uint16_t remained_leng,
                                      uint16_t* returned_remain_leng, int8_t* reason) override;
};
