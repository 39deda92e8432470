// Records of the RLC's answers and indications to PDCP (ids 0x23xx) and RRC (ids 0x24xx), as
// those layers read them.
#pragma once

#include <stdint.h>

// ---- RLC -> PDCP ----
typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint8_t is_reest;  // 1: reassembled while the entity was being re-established
    uint8_t rsvd;
    uint16_t pdu_leng;
} rlc_pdcp_pdu_ind_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint16_t blk__msg_type;  // the report_msg_type given with the SDU
    int8_t eb_id;
    int8_t result;
    uint8_t svc_id;
    uint8_t rsvd[3];
} rlc_pdcp_report_cnf_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint16_t blk__msg_type;
    uint16_t rsvd2;
} rlc_pdcp_report_ind_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    int8_t eb_id;
    uint16_t report_msg_type;
    uint8_t data_offset;
    int8_t eb_sn;
    uint16_t data_leng;
    uint8_t svc_id;
    uint8_t lc_id;
} rlc_pdcp_sps_data_req_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t rsvd;
    uint8_t next_tx_sn[8];
} rlc_pdcp_reestablish_req_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint8_t pdcp_sn;
    uint8_t result;
    uint8_t rsvd[2];
} rlc_pdcp_pdu_cnf_t;

// The records of the RLC's answers and indications to RRC are the RRC header's.
#include "rrc_msg.h"
