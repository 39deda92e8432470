// A test entity for the MAC PDU assembly: RLC PDUs of given bytes queued for the control,
// retransmission or new-data phase, planned the way the entities plan (p + 1 + n of the room)
// and written by make_pdu, which can be told to write fewer bytes than planned.
#pragma once

#include <stdint.h>

#include <list>
#include <vector>

#include "rlc_entity.h"

struct RlcFakeWrite {
    uint8_t lcid;
    std::vector<uint8_t> bytes;
};

class RlcFakeEntity : public RlcEntity {
public:
    // Books the PDU into the channel's buffer status (with notification).
    void Queue(uint8_t data_type, std::vector<uint8_t> bytes);
    size_t Queued() const { return pdus_.size(); }

    int get_pdu_leng_list_item__control(RlcPduList* list, uint16_t remained_leng,
                                        uint16_t* returned_remain_leng, int8_t* reason) override;
    int get_pdu_leng_list_item__retx(RlcPduList* list, uint8_t bsr_size, uint16_t remained_leng,
                                     uint16_t* returned_remain_leng, uint8_t* is_bsr,
                                     uint32_t* bsr_val, int8_t* reason) override;
    int get_pdu_leng_list_item__newtx(RlcPduList* list, uint16_t remained_leng,
                                      uint16_t* returned_remain_leng, int8_t* reason) override;
    uint16_t make_pdu(rlc_pdu_list__item_info_t* item, uint8_t* mac_buff,
                      uint16_t buff_size) override;

    // make_pdu writes this many bytes fewer than planned (an entity at fault).
    int short_by = 0;
    // The next planning call of this phase (1-3) answers -1 with this reason.
    uint8_t fail_phase = 0;
    int8_t fail_reason = MPDU_REASON_NOLOCALMEM;
    // The next planning call of this phase places what fits, then answers -1 with fail_reason.
    uint8_t fail_after_placing = 0;
    // Shared log of the calls (phase, lcid) and of the writes, in order.
    std::vector<std::pair<uint8_t, uint8_t>>* calls = nullptr;
    std::vector<RlcFakeWrite>* writes = nullptr;
    // Whether retxMutex / newtxMutex were held in each phase's last call.
    bool retx_locked_in[4] = {};
    bool newtx_locked_in[4] = {};

private:
    struct Pdu {
        uint8_t data_type;
        std::vector<uint8_t> bytes;
        bool planned;
    };
    int plan(uint8_t data_type, RlcPduList* list, uint16_t remained_leng,
             uint16_t* returned_remain_leng, int8_t* reason);
    std::list<Pdu> pdus_;
};
