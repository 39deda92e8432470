// RlcAm: the acknowledged-mode entity of a device's SRB1 (lcid 1) and DRB1 (lcid 3). SNs run
// modulo 64 in a 10-bit field with a window of 32. It keeps each transmitted AMD PDU by SN
// until acknowledged, plans and writes new AMD PDUs, polls its peer, and serves the
// retransmission queue with whole PDUs or re-segmented pieces that fit each grant.
#pragma once

#include <stdint.h>

#include "mw_mutex.h"
#include "rlc_am_types.h"
#include "rlc_amd_pdu_format.h"
#include "rlc_entity.h"
#include "rlc_status_pdu_format.h"

class MwTimerData;

constexpr uint8_t MAKE_STATUS_PDU__LENGTH = 0;
constexpr uint8_t MAKE_STATUS_PDU__DATA = 1;

// How far sn lies ahead of base on the circle of 64 SNs (0-63).
inline uint16_t rlc_am_sn_offset(uint32_t sn, uint32_t base) {
    return static_cast<uint16_t>((sn + RLC_AM_SN_MOD - base % RLC_AM_SN_MOD) % RLC_AM_SN_MOD);
}

class RlcAm : public RlcEntity {
public:
    // The entity display: state, configuration, timers, queues and held PDUs.
    void show_info(uint8_t indent_num, uint8_t detail) override;
    RlcAm();
    // Stops the timers and gives back every SDU (with reports), queue entry (with its booking)
    // and PDU buffer with its elements.
    ~RlcAm() override;

    void rcv_pdu_req(MwMsgBlock* mblk) override;
    uint16_t make_pdu(rlc_pdu_list__item_info_t* item, uint8_t* mac_buff,
                      uint16_t buff_size) override;
    int get_pdu_leng_list_item__retx(RlcPduList* list, uint8_t bsr_size, uint16_t remained_leng,
                                     uint16_t* parent_returned_remain_leng, uint8_t* is_bsr,
                                     uint32_t* bsr_val, int8_t* reason) override;
    int get_pdu_leng_list_item__newtx(RlcPduList* list, uint16_t remained_leng,
                                      uint16_t* returned_remain_leng, int8_t* reason) override;
    // Read under the retransmission queue's mutex: the time-line reports ask from other tasks.
    uint32_t GetRetxPduCount() override;
    void rcv_pdu_ind(MwMsgBlock* mblk) override;
    int get_pdu_leng_list_item__control(RlcPduList* list, uint16_t remained_leng,
                                        uint16_t* returned_remain_leng, int8_t* reason) override;
    void timeout_reordering(void* timer_data) override;
    // Sets the flag and stops the timers; queues, buffers and state stay.
    void suspend() override;
    // Back to the initial state; SRB1 drops its SDUs, DRB1 rewinds those not expired.
    void reestablish() override;
    void reestablish_tx_sdu() override;
    // One second off every SDU's discard time; drops the expired ones that can go.
    void decrease_discard_timeout() override;

    // ---- state ----
    void initStateVariables();
    // Withdraws a pending STATUS PDU from the buffer status.
    void initStatusPdu(uint32_t mask);
    // Delivers (is_reest 1) what the receive buffer can still complete and frees the rest.
    void reestablish_rx_pdu();
    void stopTimers();
    // Frees every transmitted PDU buffer and its elements (the SDUs stay queued).
    void clear_tx_pdu_buff(uint32_t mask);
    // Frees every receive PDU buffer.
    void clear_rx_pdu_buff(uint32_t mask, const char* caller, int line);
    void retx_pdu_mutex_lock(const char* caller, int line);
    void retx_pdu_mutex_unlock(const char* caller, int line);

    // ---- transmit ----
    // Plans one new AMD PDU of at most room bytes into p and the buffer of VT(S): its length,
    // 0 with nothing to send, -1 when the plan must stop.
    int make_amd_pdu_param(int room, rlc_amd_pdu_param_t* p, rlc_am_tx_pdu_buff_t* tx_pdu,
                           int8_t* reason);
    uint16_t make_amd_pdu(uint8_t* buff, uint16_t buff_size, rlc_amd_pdu_param_t* p);
    // P bit of a PDU of new_data_field_byte data bytes of data_type (new or retransmission).
    uint8_t is_poll_bit_need(uint32_t new_data_field_byte, uint8_t data_type);
    void set_poll(uint8_t is_retx);
    void update_vts();
    bool is_tx_sdu_q_empty_after(uint32_t new_bytes);
    bool is_retx_pdu_q_empty_after(uint32_t retx_bytes);

    // ---- retransmission ----
    int get_pdu_leng_list_item__retx__retx_info(RlcPduList* list, rlc_retx_info_t* retx_info,
                                                uint16_t remained_leng,
                                                uint16_t* returned_remain_leng, int8_t* reason);
    int make_amd_pdu_segment_param(int tb_size, rlc_am_tx_pdu_buff_t* tx_pdu,
                                   rlc_retx_info_t* retx_info, rlc_amd_pdu_param_t* p,
                                   rlc_am_tx_pdu_buff_t* retx_pdu, int8_t* reason);
    uint16_t make_amd_pdu_segment(uint8_t* buff, uint16_t buff_size, rlc_amd_pdu_param_t* p);
    void update_amd_pdu_segment__retx_info(rlc_retx_info_t* retx_info, rlc_amd_pdu_param_t* p,
                                           uint16_t pdu_leng, rlc_am_tx_pdu_buff_t* retx_pdu);

    // ---- receive ----
    // VR(R) <= sn < VR(MR), on the SN field's full value.
    bool is_sn_within_rx_window(uint32_t sn) const;
    // A data PDU of the block: 0 when the receive buffer keeps the block, -1 when the caller
    // releases it.
    int rcv_data_pdu(MwMsgBlock* mblk, uint8_t* pdu, uint16_t pdu_leng);
    // Decodes a data PDU into rec (zeroed): its elements point into pdu; 0 or -1.
    int decode_rlc_am_data_pdu(uint8_t* pdu, uint16_t pdu_leng, MwMsgBlock* mblk, uint16_t add_leng,
                               rlc_am_rx_pdu_buff_t* rec);
    // Stores a decoded PDU at sn: 0 when something new was kept, -1 for nothing new.
    int move_to_rx_pdu_buff(uint16_t sn, rlc_am_rx_pdu_buff_t* rec);
    // Takes every byte of src that dest lacks: 0 when any was taken (dest then keeps src's
    // block), -1 when none was.
    int merge_rlc_am_rx_segment(rlc_am_rx_pdu_buff_t* dest, rlc_am_rx_pdu_buff_t* src);
    // When a partly received PDU holds more blocks than it may, copies what it holds into one
    // block of just those bytes and releases the blocks they came in; without a block
    // everything stays as it was.
    void compact_rx_pdu_buff(rlc_am_rx_pdu_buff_t* buf);
    void check_state_of_rx_pdu_buff(rlc_am_rx_pdu_buff_t* buf);
    // Hands every byte not yet handed, in SN and offset order, up to the first missing one.
    // An element that reassembly cannot take (no block) stops the walk at its PDU: see
    // hold_rx_pdu_from.
    void reassemble_rx_pdu();
    // The element from of the PDU at sn could not be taken: that PDU keeps what went before it
    // and counts as not received from there on (VR(R) back to sn, those bytes NACKed), so
    // nothing that did not reach PDCP is acknowledged; the peer sends them again.
    void hold_rx_pdu_from(uint16_t sn, rlc_am_rx_pdu_segment_t* from);
    // base: VR(R) before the PDU was taken, from which rx_sn and VR(MS) are compared.
    void update_trigger_status_report(uint16_t rx_sn, uint8_t is_poll, uint8_t discard_flag,
                                      uint8_t is_rx_window_fall_outside, uint16_t base);
    // Sizes (MAKE_STATUS_PDU__LENGTH) or writes (MAKE_STATUS_PDU__DATA) the STATUS PDU within
    // buff_size bytes: its length, 0 below 2 bytes.
    int make_status_pdu(uint8_t* buff, int buff_size, uint8_t is_data, int* p_nack_sn_cnt);
    void trigger_status_report_fl(int32_t PNT_LEVEL, const char* func, int line);
    void if_no_sp_timer__trigger_status_report_fl(int32_t PNT_LEVEL, const char* func, int line);
    void update_vrms(uint16_t val);
    void update_vrr(uint16_t val);
    void free_rx_pdu_buff(uint16_t sn);

    // ---- ARQ ----
    bool is_status_pdu_need();
    uint16_t get_status_pdu_size();
    // Writes the pending STATUS PDU within limit bytes and books it out: its length.
    uint16_t write_status_pdu(uint8_t* buff, uint16_t limit);
    // 0 when the STATUS PDU was applied, -1 when it was ignored.
    int rcv_control_pdu(const uint8_t* pdu, uint16_t pdu_leng);
    // Reads a STATUS PDU and keeps the NACKs within VT(A) <= NACK_SN < min(ACK_SN, VT(S)).
    int decode_status_pdu(rlc_am_status_pdu_info_t* info, const uint8_t* pdu, uint16_t pdu_len);
    void delete_retx_info__in_retx_pdu_q__from_status_pdu(const rlc_am_status_pdu_info_t& info);
    // Queues the NACKed data in SN order from VT(A): true when the retransmission limit passed.
    bool update_retx_q__from_status_pdu(const rlc_am_status_pdu_info_t& info);
    // Frees the acknowledged PDUs from VT(A) up to the first NACK before ACK_SN, and confirms
    // the SDUs thereby wholly acknowledged.
    void free_tx_pdu(const rlc_am_status_pdu_info_t& info);
    void print_status_pdu_info(const char* dir, const rlc_am_status_pdu_info_t& info,
                               int32_t PNT_LEVEL);

    // ---- dumps (mask 0: to the console) ----
    // One transmit PDU buffer with its elements and their SDUs between two rule lines of rule:
    // '>' a PDU written, '=' one planned, '-' one held.
    void show_rlc_am_tx_pdu_buff(const rlc_am_tx_pdu_buff_t* t, char rule, int32_t mask,
                                 const char* indent = "");
    // A decoded received PDU with its elements: "    <- AMD" for a whole PDU (receive mask),
    // "    <- AMD Segment" for a segment (segment mask).
    void show_rx_amd_pdu_segment_info(const rlc_am_rx_pdu_buff_t* rec);
    // The missing byte ranges of a stored PDU that a received segment may fill.
    void show_rlc_am_rx_segment_blank(const rlc_am_rx_pdu_buff_t* buf);
    // Queues a new entry (from d_malloc) as STATUS reception does: false when none could be had.
    bool queue_retx(uint16_t sn, uint16_t offset_exist, uint16_t so_start, uint16_t so_end);
    void timeout_poll_retx(MwTimerData* tmr, int16_t rcv_poll_sn);
    // Counts the retransmission of the data-field bytes so_start-so_end (RLC_AM__SO_END: to
    // the end) of the stored PDU; true when its count passes max_retx_threshold. The count is
    // of passes, not of pieces: a STATUS PDU names only the first missing range of a PDU, so
    // the pieces lost in one re-segmented pass come back one STATUS PDU at a time, in rising
    // offsets. A range that starts at or beyond where this pass has reached belongs to it; one
    // that starts below it (bytes this pass already sent again) opens the next pass. The count
    // stops at its top, so a PDU past the limit stays past it.
    bool count_retx_over(rlc_am_tx_pdu_buff_t* pdu, uint16_t so_start, uint16_t so_end);
    void timeout_status_prohibit(MwTimerData* tmr);

    // ---- retransmission queue ----
    // Bytes an entry stands for in the buffer status (0 when its stored PDU is gone).
    uint32_t get_retx_info_size(const rlc_retx_info_t* retx_info);
    // Queues an entry in SN order from VT(A) and books it as one retransmission unit; the
    // entity owns info (from d_malloc) from here on.
    void put_retx_info__in_retx_pdu_q(rlc_retx_info_t* info);
    bool is_exist__in_retx_pdu_q(uint16_t sn);
    void delete_retx_info__in_retx_pdu_q__wo_mutex(rlc_retx_info_t* retx_info, const char* func,
                                                   int line, int32_t PNT_LEVEL);
    void delete_retx_info__in_retx_pdu_q__from_sn__wo_mutex(uint16_t sn);
    void remove_retx_pdu_q();

    // ---- timers ----
    void start_poll_retx_timer(int16_t poll_sn, const char* func, int line, int32_t LEVEL);
    void stop_poll_retx_timer(const char* func, int line, int32_t LEVEL);
    void start_reordering_timer(uint16_t vrr_, uint16_t vrh_, const char* func, int line,
                                int32_t LEVEL);
    void stop_reordering_timer(const char* func, int line, int32_t LEVEL);
    void start_status_prohibit_timer(const char* func, int line, int32_t LEVEL);
    void stop_status_prohibit_timer(const char* func, int line, int32_t LEVEL);
    // Starts again what a timer entry was wanting for (timer entries come from the block pool):
    // t-Reordering whenever VR(H) is ahead of VR(R) and it does not run, t-PollRetransmit of a
    // poll whose start found no entry. Called on every PDU received and every discard tick.
    void restart_lost_timers(const char* func, int line);

    rlc_am_config_t config;
    uint16_t _vta;
    uint16_t _vts;
    uint16_t _vtms;
    uint16_t _vrr;
    int16_t _vrx;
    uint16_t _vrms;
    uint16_t _vrh;
    int16_t _poll_sn;
    uint16_t vrr__tobe_reassemble;
    uint16_t segment_so__tobe_reassemble;
    uint8_t is_trigger_status_report;
    uint8_t is_delay_trigger_status_report;
    uint8_t is_poll_retx_owed;   // a poll went out whose t-PollRetransmit found no timer entry
    uint8_t is_reordering_owed;  // a t-Reordering due to start found no timer entry
    uint32_t pdu_without_poll;
    uint32_t byte_without_poll;
    MwTimerData* _poll_retx_timer;
    MwTimerData* _reordering_timer;
    MwTimerData* _status_prohibit_timer;
    uint32_t reordering_start_time;
    uint32_t poll_retx_start_time;
    uint32_t status_prohibit_start_time;
    MwMutex* retxPduMutex;
    uint8_t isRetxPduMutexLock;
    uint8_t rsvd3[3];
    RlcRetxQueue retx_pdu_q;
    rlc_am_rx_pdu_buff_t* prx_pdu_buff[RLC_AM_SN_MOD];
    rlc_am_tx_pdu_buff_t* ptx_pdu_buff[RLC_AM_SN_MOD];
    uint16_t _stat_poll_retx_start_cnt, _stat_poll_retx_stop_cnt, _stat_poll_retx_timeout_cnt;
    uint16_t _stat_reorder_start_cnt, _stat_reorder_stop_cnt, _stat_reorder_timeout_cnt;
    uint16_t _stat_status_prohibit_start_cnt, _stat_status_prohibit_stop_cnt,
        _stat_status_prohibit_timeout_cnt;

private:
    // By SN: the data-field offset after the last byte queued in the stored PDU's current
    // retransmission pass (meaningful once its retx_cnt is above 0).
    uint16_t retx_pass_end[RLC_AM_SN_MOD];
    // Drops an SDU whose discard time ran out: reports it (when with_reports), books its
    // unsent rest out and frees it.
    void drop_expired_sdu(rlc_sdu_buff_t* sdu, uint8_t with_reports);
    // The L-field size the last planned item's subheader takes once another item follows.
    static uint8_t prev_leng_field(RlcPduList* list);
    // Fills a zeroed grant-plan item for a planned PDU and appends it.
    rlc_pdu_list__item_info_t* put_list_item(RlcPduList* list, uint8_t data_type, uint16_t pdu_leng,
                                             uint16_t data_field_leng, uint8_t sdu_cnt,
                                             void* param);
    // Writes header, E/LI part and the elements' bytes of a planned PDU: its length.
    uint16_t write_amd_pdu(uint8_t* buff, const rlc_amd_pdu_hdr_t& hdr,
                           RlcAmTxSegmentQueue& segments, bool move_sdu_pos);
    void free_segments(RlcAmTxSegmentQueue& segments);
    // Unlinks and frees an entry without touching the buffer status.
    void free_retx_info(rlc_retx_info_t* retx_info);
    // Counts in the transmit (or receive) time-line group of this channel and in its total twin.
    template <typename F>
    void tl_count(F count);
    template <typename F>
    void tl_rx_count(F count);
    void free_rx_segments(RlcAmRxSegmentQueue& segments);
};
