// RlcEntity: the base of the TM, AM and UM entities of an RNTI context. It owns the transmit SDU
// queue with its buffer-status booking, the removal of queued SDUs with their delivery reports,
// the reassembly of received segments into SDUs for PDCP, and the virtual interface through
// which the task and the MAC PDU assembly drive every entity.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"
#include "mw_mutex.h"
#include "rlc_msg.h"
#include "rlc_pdcp_cnf_owed.h"
#include "rlc_sdu_buff.h"

class RlcRntiContext;
class RlcLcidBufferStat;
struct rlc_um_tx_pdu_buff_t;

class RlcEntity {
public:
    RlcEntity();
    // Releases the SDU in reassembly and every queued SDU (with reports); needs rntiInstance.
    virtual ~RlcEntity();
    RlcEntity(const RlcEntity&) = delete;
    RlcEntity& operator=(const RlcEntity&) = delete;

    // An SDU to send; the entity owns mblk from here on.
    virtual void rcv_pdu_req(MwMsgBlock* mblk);
    // Writes a planned RLC PDU at mac_buff within buff_size bytes: the bytes written.
    virtual uint16_t make_pdu(rlc_pdu_list__item_info_t* item, uint8_t* mac_buff,
                              uint16_t buff_size);
    // Queues an SDU: 0, or -1 when refused. The block passes to the entity in every case.
    virtual int8_t PutTxSdu(RlcRntiContext* rnti_ctxt, uint8_t eb_id, int8_t eb_sn,
                            MwMsgBlock* mem_chunk, uint8_t* pdu, uint16_t pdu_leng,
                            uint16_t report_msg_type, uint8_t sps_flag, uint8_t svc_id,
                            uint32_t discard_timeout, const char* func, int line);
    virtual int RemoveTxSpsSuccSdu(int8_t eb_id, uint8_t sps_sn, rlc_sdu_buff_t* sdu_info);
    virtual int RemoveTxSpsFailSdu(int8_t eb_id, rlc_sdu_buff_t* sdu_info, uint8_t is_timeout,
                                   uint8_t is_relay);
    // An RLC PDU received from the MAC; the entity owns mblk from here on.
    virtual void rcv_pdu_ind(MwMsgBlock* mblk);
    // Delivery report of one SDU to RRC (report type high byte 4) or PDCP.
    virtual void snd_report_cnf(int8_t eb_id, uint16_t blk__msg_type, int8_t result,
                                uint8_t svc_id);
    virtual void suspend() {}
    virtual void reestablish() {}
    virtual void reestablish_tx_sdu() {}
    virtual void decrease_discard_timeout() {}
    virtual int get_pdu_leng_list_item__control(RlcPduList* list, uint16_t remained_leng,
                                                uint16_t* returned_remain_leng, int8_t* reason);
    virtual int get_pdu_leng_list_item__retx(RlcPduList* list, uint8_t bsr_size,
                                             uint16_t remained_leng, uint16_t* returned_remain_leng,
                                             uint8_t* is_bsr, uint32_t* bsr_val, int8_t* reason);
    virtual int get_pdu_leng_list_item__newtx(RlcPduList* list, uint16_t remained_leng,
                                              uint16_t* returned_remain_leng, int8_t* reason);
    virtual void show_info(uint8_t indent_num, uint8_t detail);
    // The SPS plan of one UMD PDU.
    virtual int get_pdu_leng_list_item(RlcPduList* list, uint16_t remained_leng,
                                       uint16_t* returned_remain_leng, int8_t* reason,
                                       rlc_um_tx_pdu_buff_t* tx_pdu, uint8_t sps_eb_id);
    virtual void timeout_reordering(void* timer_data);
    // Length of the retransmission queue (AM), for the time-line sums.
    virtual uint32_t GetRetxPduCount() { return 0; }
    // The PDCP sequence number a UM transmit entity gives its next PDU (0 for other kinds).
    virtual uint8_t GetPdcpNextTxSn() const { return 0; }

    // RLC_PDCP_PDU_CNF of PDCP's PDU pdcp_sn on lc_id (result and never_sent as the message
    // carries them), after every confirmation the entity still owes; kept owed when no block.
    void confirm_pdcp_pdu(int8_t lc_id, uint8_t pdcp_sn, int8_t result, uint8_t never_sent);
    // Sends the confirmations still owed, oldest first, while blocks can be had.
    void send_owed_pdcp_cnf();
    uint32_t GetOwedPdcpCnfCount() { return pdcp_cnf_owed.count(); }

    // Empties the transmit queue, booking each SDU out and reporting it as removed.
    void RemoveAllTxSdu(int32_t PNT_LEVEL);
    uint32_t GetTxSduCount() const { return static_cast<uint32_t>(tx_sdu_q.size); }
    // One data-field element of an in-order RLC PDU with its framing info fi: 0 when it was
    // taken (held, delivered, or dropped as malformed), -1 when no block or parameter area could
    // be had for it; then the element is not taken, the SDU in progress holds what it held
    // before (one that a new SDU's start ends is dropped all the same) and the element can be
    // given again.
    int reassemble_rx_pdu_segment(int8_t fi, uint16_t li, uint8_t* sdu_pos, uint8_t is_reest);
    // Longest SDU this entity reassembles.
    uint32_t max_reassembly_len() const;

    // PDCP's SDU request carried by mblk, or null (with a line) when the block carries another
    // sender's record (an RRC PDU request) or a record too short for it.
    static pdcp_rlc_pdu_req_t* get_pdcp_pdu_req(MwMsgBlock* mblk, const char* func);

    void show_info__entity(uint8_t indent_num, uint8_t detail);
    void show_info__sdu_buff(int idx, rlc_sdu_buff_t* sdu_buff, uint8_t indent_num);
    void show_rlc_ctxt_tx_sdu_elem(rlc_sdu_buff_t* sdu, uint8_t indent_num);

    RlcRntiContext* rntiInstance;
    uint8_t ctxt_id;
    uint8_t is_suspend;
    uint8_t entity_type;
    uint8_t rsvd;
    MwMutex* tx_sdu_mutex;
    RlcSduQueue tx_sdu_q;
    RlcLcidBufferStat* buf_stat;
    MwMsgBlock* reassembleBlock;
    uint16_t _stat_total_tx_sdu_rcv_cnt, _stat_total_tx_sdu_snd_cnt, _stat_total_tx_sdu_reest_cnt,
        _stat_rsvd;
    uint32_t _stat_total_tx_sdu_rcv_size, _stat_total_tx_sdu_snd_size,
        _stat_total_tx_sdu_reest_size;
    uint16_t _stat_total_retx_sp_put_cnt, _stat_total_retx_sp_del_cnt,
        _stat_total_retx_reest_del_cnt, _stat_total_retx_snd_cnt;
    uint32_t _stat_total_retx_sp_put_size, _stat_total_retx_sp_del_size,
        _stat_total_retx_reest_del_size, _stat_total_retx_snd_size;
    uint16_t _stat_total_ctrl_trig_cnt, _stat_total_ctrl_snd_cnt, _stat_total_ctrl_rcv_cnt,
        _stat_total_ctrl_rcv_size;
    uint32_t _stat_total_ctrl_trig_size, _stat_total_ctrl_snd_size;
    RlcPdcpCnfOwed pdcp_cnf_owed;

protected:
    // Unlinks sdu from the queue, releases its block and frees the record.
    void free_tx_sdu(rlc_sdu_buff_t* sdu);
    uint16_t rnti() const;
    uint8_t link() const;
    // indent_num blanks for the displays.
    static const char* indent_of(uint8_t indent_num);
    // Releases the SDU in progress, if any.
    void drop_reassembly(const char* why);
    // The PDCP sequence number an SDU of pdu_leng bytes at pdu carries (its first byte), or -1
    // when it carries none: a transparent-mode SDU is RRC's, not PDCP's.
    int16_t pdcp_sn_of(const uint8_t* pdu, uint16_t pdu_leng) const;
    // PDCP's sequence number back for an SDU refused or dropped with result before it was ever
    // sent: PDCP's send window moves only on RLC_PDCP_PDU_CNF.
    void give_back_pdcp_sn(int16_t pdcp_sn, int8_t result);

private:
    // Hands the SDU in progress to PDCP: 0, or -1 when it could not go (it stays in progress).
    int deliver_reassembly(uint8_t is_reest);
    // An SDU refused as a full queue: its block given back, the report asked for sent with
    // "buffer full", PDCP's sequence number pdcp_sn (-1: none) given back so that PDCP's window
    // moves on, the MAC told of the queue still; -1.
    int8_t refuse_as_full(RlcRntiContext* rnti_ctxt, uint8_t eb_id, MwMsgBlock* mem_chunk,
                          uint16_t report_msg_type, uint8_t svc_id, int16_t pdcp_sn);
};
