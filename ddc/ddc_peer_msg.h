// The records DDC puts into the queues of PDCP and RRC, laid out as those layers receive them.
#pragma once

#include <stdint.h>

#define DDC_PDCP_DATA_REQ 0x5301
#define DDC_RRC_EST_REQ 0x5401
#define DDC_RRC_RELEASE_REQ 0x5404
#define DDC_RRC_REG_RSP 0x5406
#define DDC_RRC_SPS_RX_NOTIFY 0x5407

// DDC_PDCP_DATA_REQ: data_leng bytes (DDC header and payload) at the block's read pointer.
struct ddc_pdcp_data_req_t {
    uint16_t rnti;
    uint8_t link;
    int8_t eb_id;              // 1 or 2 on demand, 3 to 32 a meter bearer
    uint16_t report_msg_type;  // 0x500 + DDC's sequence index, given back in the confirmation
    uint8_t data_offset;       // headroom in front of the data: 4
    uint8_t eb_sn;             // DDC's 2-bit bearer sequence number
    uint16_t data_leng;
    uint8_t svc_id;
    uint8_t rsvd2;
};

enum est_req_vorel_attach_t : uint8_t { attach_type__app = 0, attach_type__vorel = 1 };

struct ddc_rrc_est_req_t {
    uint32_t equip_id;
    uint8_t svc_type;
    uint8_t num_of_meter;
    uint8_t is_vorel_attach;
    uint8_t rsvd;
};

struct ddc_rrc_release_req_t {
    uint16_t rnti;
    uint8_t rsvd[2];
};

struct ddc_rrc_reg_rsp_t {
    uint16_t rnti;
    uint8_t rsvd[2];
};

struct ddc_rrc_sps_rx_notify_t {
    uint16_t rnti;
    uint8_t eb_id;
    uint8_t sps_sn;
};
