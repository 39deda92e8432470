// Records of the transmit path: a queued SDU, a planned RLC PDU of a MAC PDU, a relayed
// scheduling request and the TM entity's segment record.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"
#include "mw_queue.h"

// One queued transmit SDU (in an entity's tx_sdu_q).
struct rlc_sdu_buff_t : QueueElem {
    int8_t sps_sn;
    uint8_t lc_id;
    uint8_t eb_id;
    uint8_t sps_flag : 1;
    uint8_t pdu_cnf : 1;
    uint8_t went_whole : 1;  // every byte has been written into a MAC PDU at least once
    uint8_t rsvd : 5;
    uint16_t report_msg_type;  // 0: no report; high byte 4: an RRC message, else a PDCP one
    uint8_t pdcp_sn;
    uint8_t svc_id;
    uint8_t* sdu;
    uint8_t* sdu_pos;  // next byte to send
    uint16_t leng;
    uint16_t ack_leng;
    MwMsgBlock* mem_chunk;  // holds the data; released when the SDU leaves the queue
    uint32_t is_discard : 1;
    uint32_t discard_timeout : 31;  // ms
};

// One planned RLC PDU of a MAC PDU.
struct rlc_pdu_list__item_info_t : QueueElem {
    uint8_t lcid;
    uint8_t data_type;               // rlc_pdu__data_type_t
    uint8_t mac_subhdr__leng_field;  // 1 below 128 bytes, else 2
    uint8_t rlc_mode;                // RlcMode_t
    uint16_t rlc_pdu_leng;
    uint16_t rlc_data_field_leng;
    uint8_t sdu_cnt;
    uint8_t rsvd[3];
    void* param;  // owned by the entity kind
};

// One relayed scheduling request of a MAC PDU.
struct rlc_rnti_sr__item_info_t : QueueElem {
    uint16_t rnti;
    uint16_t rsvd;
};

// The TM entity's plan of one SDU: its length, its data and the SDU it comes from.
struct rlc_tm_pdu_seg_t {
    uint16_t li;
    uint16_t rsvd;
    uint8_t* sdu_pos;
    rlc_sdu_buff_t* tx_sdu_p;
};

typedef MwQueue<rlc_sdu_buff_t> RlcSduQueue;
typedef MwQueue<rlc_pdu_list__item_info_t> RlcPduList;
typedef MwQueue<rlc_rnti_sr__item_info_t> RlcRntiSrList;

// The L-field size of a planned PDU that is not the last of its MAC PDU.
inline uint8_t rlc_mac_subhdr_leng_field(uint32_t rlc_pdu_leng) {
    return rlc_pdu_leng < 128 ? 1 : 2;
}
