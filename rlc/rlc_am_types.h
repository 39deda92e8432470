// Records of the acknowledged-mode entity: its configuration, the transmitted PDUs it keeps
// until they are acknowledged with their data-field elements, the plan of one AMD PDU of a
// MAC PDU and the entries of the retransmission queue.
#pragma once

#include <stdint.h>

#include "mw_queue.h"
#include "rlc_sdu_buff.h"

// Configuration from RRC. A timer of 0 ms is never started.
struct rlc_am_config_t {
    uint32_t t_poll_retransmit;  // ms
    uint32_t poll_pdu;           // PDUs
    uint32_t poll_byte;          // KiB
    uint32_t max_retx_threshold;
    uint32_t t_reordering;       // ms
    uint32_t t_status_prohibit;  // ms
};

// One data-field element: li bytes from sdu_pos inside the SDU tx_sdu_p.
struct rlc_am_tx_pdu_segment_t : QueueElem {
    int idx;
    uint8_t rsvd;
    uint8_t fi;  // bit 1: does not begin its SDU, bit 0: does not end it
    uint16_t li;
    uint8_t* sdu_pos;
    rlc_sdu_buff_t* tx_sdu_p;
};
typedef MwQueue<rlc_am_tx_pdu_segment_t> RlcAmTxSegmentQueue;

// A transmitted AMD PDU, kept by SN until acknowledged; also the temporary buffer that holds
// the pieces of one retransmission.
struct rlc_am_tx_pdu_buff_t {
    uint8_t use;  // planned or transmitted and not acknowledged
    uint8_t nack_flag;
    uint8_t fi;
    uint8_t retx_cnt;
    uint8_t sn;
    uint8_t retx_ok;     // a retransmission carried the whole outstanding range
    uint8_t tx_sdu_cnt;  // SDUs that end in this PDU
    uint8_t poll : 1;
    uint8_t rf : 1;
    uint8_t lsf : 1;
    uint8_t rsvd : 5;
    uint16_t pdu_size;  // header and data field
    uint16_t data_field_size;
    RlcAmTxSegmentQueue segment_q;
};

// One retransmission queue entry: the whole PDU sn, or the data-field bytes so_start-so_end
// (RLC_AM__SO_END: to the end).
struct rlc_retx_info_t : QueueElem {
    uint16_t sn;
    uint16_t offset_exist;
    uint16_t so_start;
    uint16_t so_end;
    uint16_t ori_so_start;
    uint16_t rsvd;
};
typedef MwQueue<rlc_retx_info_t> RlcRetxQueue;

// The plan of one AMD PDU (or segment) of a MAC PDU.
struct rlc_amd_pdu_param_t {
    uint8_t rf : 1;
    uint8_t fi : 2;
    uint8_t lsf : 1;
    uint8_t rsvd : 4;
    uint8_t li_field_count;
    uint16_t sn;
    uint16_t pdu_leng;
    uint16_t data_field_leng;
    struct {
        uint16_t idx;     // first stored element used
        uint16_t offset;  // byte offset inside it
    } segment_start;
    uint16_t offset_exist;
    uint16_t so_start;
    uint32_t remained_so_leng;  // bytes of the retransmission range left after this PDU
    rlc_retx_info_t* retx_info;
    rlc_am_tx_pdu_buff_t* retx_pdu;
    rlc_am_tx_pdu_buff_t* tx_pdu;
};

// ---- receive side ----

enum am_pdu_state_t : uint8_t {
    amd_pdu_state_none = 0,
    amd_pdu_state_segment = 1,
    amd_pdu_state_complete = 2,
};

// One received stretch of a PDU's data field: bytes so_start to so_end (RLC_AM__SO_END: up to
// the end of the PDU), li bytes from sdu inside a message block the PDU owns.
struct rlc_am_rx_pdu_segment_t : QueueElem {
    uint8_t fi;  // bit 1: does not begin an SDU, bit 0: does not end an SDU
    uint8_t is_reassembled;
    uint16_t li;
    uint16_t so_start;
    uint16_t so_end;
    uint8_t* sdu;
};
typedef MwQueue<rlc_am_rx_pdu_segment_t> RlcAmRxSegmentQueue;

// A further message block whose bytes elements of a received PDU point into.
struct rlc_am_rx_chunk_t : QueueElem {
    MwMsgBlock* mem_chunk;
    int l2_pdu_leng;
};
typedef MwQueue<rlc_am_rx_chunk_t> RlcAmRxChunkQueue;

// A received AMD PDU by SN: its elements in ascending so_start and the blocks they point into.
struct rlc_am_rx_pdu_buff_t {
    uint8_t sn;
    uint8_t pdu_state : 2;  // am_pdu_state_t
    uint8_t rf : 1;
    uint8_t poll : 1;
    uint8_t fi : 2;
    uint8_t lsf : 1;
    uint8_t rsvd : 1;
    uint16_t l2_pdu_leng;
    MwMsgBlock* mem_chunk;
    RlcAmRxSegmentQueue segment_q;
    RlcAmRxChunkQueue add_chunk_q;
};
