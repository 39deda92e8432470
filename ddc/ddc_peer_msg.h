// The records DDC puts into the queues of PDCP and RRC, laid out as those layers receive them.
// PDCP's come from its own header (DDC_PDCP_DATA_REQ, ddc_pdcp_data_req_t).
#pragma once

#include <stdint.h>

#include "pdcp_msg.h"

#define DDC_RRC_EST_REQ 0x5401
#define DDC_RRC_RELEASE_REQ 0x5404
#define DDC_RRC_REG_RSP 0x5406
#define DDC_RRC_SPS_RX_NOTIFY 0x5407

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
