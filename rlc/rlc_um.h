// RlcUm: the unacknowledged-mode entity of a device's meter channel (lcid 5). On the gateway's
// master-link contexts it receives: every UMD PDU is reassembled the moment it arrives, with no
// window and no reordering. The transmit side (slave link) sends one single-element UMD PDU per
// SPS grant and fixes the format the gateway receives.
#pragma once

#include <stdint.h>

#include "mw_mutex.h"
#include "mw_queue.h"
#include "rlc_am_types.h"
#include "rlc_entity.h"

class MwTimerData;

constexpr int RLC_UM_SN_MOD = 32;
constexpr uint16_t RLC_UM_MIN_PDU_LEN = 2;

// One data-field element of a received UMD PDU, pointing into the PDU's block.
struct rlc_um_rx_pdu_segment_t : QueueElem {
    uint8_t fi;
    uint8_t is_reassembled;
    uint16_t li;
    uint8_t* sdu_pos;
};
typedef MwQueue<rlc_um_rx_pdu_segment_t> RlcUmRxSegmentQueue;

// The receive slot of one SN.
struct rlc_um_rx_pdu_buff_t {
    uint8_t used;
    uint8_t sn;
    uint8_t rsvd[2];
    MwMsgBlock* mem_chunk;
    RlcUmRxSegmentQueue segment_q;
};

// A UMD PDU being sent (the plan of one SPS grant).
struct rlc_um_tx_pdu_buff_t : QueueElem {
    int8_t used;
    uint8_t fi;
    int16_t sn;
    uint16_t tx_um_sdu_cnt;
    uint16_t pdu_leng;
    uint16_t data_field_leng;
    uint16_t li_field_count;
    RlcAmTxSegmentQueue segment_q;
};

class RlcUm : public RlcEntity {
public:
    RlcUm();
    // Stops the timer, removes every queued SDU (with reports) and clears every receive slot.
    ~RlcUm() override;

    void rcv_pdu_req(MwMsgBlock* mblk) override;
    uint16_t make_pdu(rlc_pdu_list__item_info_t* item, uint8_t* mac_buff,
                      uint16_t buff_size) override;
    void rcv_pdu_ind(MwMsgBlock* mblk) override;
    void suspend() override;
    void reestablish() override;
    void reestablish_tx_sdu() override;
    int get_pdu_leng_list_item(RlcPduList* list, uint16_t remained_leng,
                               uint16_t* returned_remain_leng, int8_t* reason,
                               rlc_um_tx_pdu_buff_t* tx_pdu, uint8_t sps_eb_id) override;
    void timeout_reordering(void* timer_data) override;
    // The entity display; with detail a transmit entity also shows the task's UMD PDU plan.
    void show_info(uint8_t indent_num, uint8_t detail) override;
    // The receive slots that hold a PDU, with their elements.
    void show_rx_pdu_buff(const char* indent);
    // One decoded received PDU under its title (mask 0: to the console).
    void show_rx_umd_pdu_segment_info(const rlc_um_rx_pdu_buff_t* slot, const char* title,
                                      int32_t mask);
    // One UMD PDU being sent, with its elements (mask 0: to the console).
    void show_rlc_um_tx_pdu_buff(const rlc_um_tx_pdu_buff_t* t, int idx, const char* indent,
                                 int32_t mask);
    uint8_t GetPdcpNextTxSn() const override { return pdcp_next_tx_sn; }

    void initStateVariables();
    void stopTimers();
    void clear_rx_pdu_buff(int32_t pnt_level, const char* func, int line);
    // Replaces a queued SDU of bearer eb_id (result 13): true when one was replaced.
    bool isSpsExist(uint8_t eb_id);
    // 0 when the slot keeps the block, -1 when the caller releases it.
    int rcv_data_pdu(MwMsgBlock* msgBlock, uint8_t* pdu, uint16_t pdu_leng);
    int decode_rlc_um_data_pdu(MwMsgBlock* msgBlock, uint8_t* pdu, uint16_t pdu_leng);
    void reassemble_rx_pdu(int32_t pnt_level);
    void reestablish_rx_pdu();
    void update_vtus() { _vtus = static_cast<uint8_t>((_vtus + 1) % RLC_UM_SN_MOD); }
    void update_vrur() { _vrur = static_cast<uint8_t>((_vrur + 1) % RLC_UM_SN_MOD); }
    void update_vruh(uint8_t sn) { _vruh = static_cast<uint8_t>((sn + 1) % RLC_UM_SN_MOD); }
    // Plans one UMD PDU of at most room bytes for bearer eb_id: its length, 0 for none.
    int make_umd_pdu_param(int room, rlc_um_tx_pdu_buff_t* tx_pdu, int8_t* reason, uint8_t eb_id);
    static void modify_pdcp_pdu_sn(uint8_t* pdu, uint8_t sn) { pdu[0] = sn; }

    uint8_t _vtus;
    uint8_t _vrur;
    int8_t _vrux;
    uint8_t _vruh;
    uint8_t last_submitted_rx_sn;
    uint8_t vrr__tobe_reassemble;
    uint8_t _um_service_type;
    uint8_t pdcp_next_tx_sn;
    MwMutex* _reordering_mutex;
    MwTimerData* _reordering_timer;
    uint32_t _reordering_start_time;
    rlc_um_rx_pdu_buff_t rx_pdu_buff[RLC_UM_SN_MOD];
    uint16_t _stat_reorder_start_cnt, _stat_reorder_stop_cnt, _stat_reorder_timeout_cnt;
    uint16_t rsvd_2;

private:
    void free_rx_segments(rlc_um_rx_pdu_buff_t& slot);
};
