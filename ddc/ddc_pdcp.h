// DdcPdcp: the DDC task's side towards PDCP: uplink data and delivery reports in, downlink data
// requests out.
#pragma once

#include <stdint.h>

#include "ddc_msg.h"
#include "mw_msg_block.h"

class Ddc;

class DdcPdcp {
public:
    explicit DdcPdcp(Ddc* ddc) : m_ddcInstance(ddc) {}
    virtual ~DdcPdcp() {}

    void ReceiveHandler(MwMsgBlock* mblk);
    // PDCP_DDC_DATA_IND: the uplink SDU (DDC header first) to the applications.
    void rcv_pdcp_ddc_data_ind(MwMsgBlock* mblk);
    void rcv_pdcp_ddc_data_ind_gw(const pdcp_ddc_data_ind_t* ind, uint8_t eb_id, uint8_t svc_id,
                                  uint8_t sn, const uint8_t* pdu, uint16_t pdu_leng);
    // The payload of svc_id: to app (0) or to the registered service application of svc_id.
    void rcv_data_ind(uint16_t rnti, uint8_t svc_id, const uint8_t* data, uint16_t leng);
    // PDCP_DDC_REPORT_CNF: the delivery of a data request, confirmed to app; releases the block.
    void rcv_pdcp_ddc_report_cnf(MwMsgBlock* mblk);
    // Puts a copy of the data_leng bytes at data to PDCP as DDC_PDCP_DATA_REQ, behind 4 bytes of
    // headroom; the caller keeps its own data. 0, or -1 when no copy could be made or PDCP is not
    // there to take it (logged).
    int snd_ddc_pdcp_data_req(uint16_t rnti, uint8_t link, uint8_t eb_id, uint8_t eb_sn,
                              uint16_t report_msg_type, const uint8_t* data, uint16_t data_leng,
                              uint8_t svc_id);

    Ddc* m_ddcInstance;
    uint32_t rcv_pdu_cnt = 0;
};
