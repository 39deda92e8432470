// PdcpDrbAm: an acknowledged-mode data bearer entity. Downlink it parks the SDUs its closed
// window cannot take and sends them as RLC's confirmations open it; uplink it keeps receive
// windows and a hyperframe number, and reorders by COUNT what RLC marks as received during its
// re-establishment.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"
#include "mw_queue.h"
#include "pdcp_drb_am_pdu.h"
#include "pdcp_entity.h"

// One SDU waiting in the reorder queue.
struct pdcp_reorder_pdu_t : QueueElem {
    uint32_t count;
    MwMsgBlock* msgBlock;  // read pointer at the SDU
    uint16_t sdu_leng;
    uint8_t eb_id;
    uint8_t rsvd;
};

// SDUs an AM entity parks at most while its window stays closed; one more is answered to DDC
// at once as queue full.
constexpr uint32_t PDCP_AM_MAX_SAVED_PDU = 64;
constexpr uint32_t PDCP_NO_COUNT = 0xFFFFFFFFu;

class PdcpDrbAm : public PdcpEntity {
public:
    ~PdcpDrbAm() override;
    void rcv_pdu_req(MwMsgBlock* mblk) override;
    int rcv_pdu_ind(MwMsgBlock* mblk) override;
    void show_info(uint8_t indent_num) override;
    void reestablish() override {}
    void rcv_vta(uint8_t sn) override;
    void rcv_give_back(uint8_t sn, uint8_t never_sent) override;

    // Sends the SDU while the window is open, else parks it.
    void _rcv_pdu_req(MwMsgBlock* mblk);
    void snd_saved_pdu_list();
    bool is_sn_within_last_submit_window_fl(uint8_t sn) const;
    bool is_sn_within_next_rx_window_fl(uint8_t sn) const;
    int rcv_data_pdu_ind(MwMsgBlock* mblk, const uint8_t* pdu, uint16_t pdu_leng, uint8_t is_reest);
    // Delivers the waiting SDUs from count on while they follow each other: the COUNT of the
    // last one delivered, or PDCP_NO_COUNT.
    uint32_t deliver_reorder_pdu(uint32_t count);
    void submit_reest(MwMsgBlock* mblk, uint8_t sn, uint32_t count, uint16_t sdu_leng);
    void submit_normal(MwMsgBlock* mblk, uint8_t sn, uint32_t count, uint16_t sdu_leng);
    uint32_t parked_count() { return saved_pdu_list.getCount(); }
    uint32_t reorder_count() const { return static_cast<uint32_t>(reorder_q.count()); }

    // Read by the shell's dump from its own thread (relaxed atomics).
    MwStatCounter<uint16_t> last_submitted_rx_sn = 255;
    MwStatCounter<uint16_t> next_rx_sn = 0;
    MwStatCounter<uint32_t> rx_hfn = 0;
    MwQueue<pdcp_reorder_pdu_t> reorder_q;
    PdcpDrbAmPDU saved_pdu_list;

private:
    // Parks mblk, or answers DDC at once when the list is full.
    void park(MwMsgBlock* mblk);
    void deliver(MwMsgBlock* mblk, uint16_t sdu_leng, uint32_t count);
    // Unlinks the first waiting item (under the context list's lock); null when none waits.
    pdcp_reorder_pdu_t* take_first_waiting();
    // After a delivery run that ended at last: the new last submitted SN.
    void note_submitted(uint32_t last);
};
