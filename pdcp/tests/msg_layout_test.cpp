// The records travel in parameter areas between layers: their field order and offsets are the
// same on every build (the board is 32-bit).
#include <gtest/gtest.h>

#include <stddef.h>

#include "pdcp_msg.h"
#include "pdcp_time_line_stat.h"
#include "pdcp_upper_msg.h"

namespace {

// An offset catches a field that moved, a size catches one added at the end or widened. Both are
// needed, since a swap of two fields of equal width leaves the size as it was.
TEST(PdcpMsgLayout, RecordsPdcpReceives) {
    EXPECT_EQ(offsetof(rrc_pdcp_config_req_t, eb_id), 5u);
    EXPECT_EQ(offsetof(rrc_pdcp_config_req_t, rlc_mode), 7u);
    EXPECT_EQ(offsetof(rrc_pdcp_config_req_t, discard_timeout), 8u);
    // With discard_timeout at 8, a size of 12 leaves four bytes for it.
    EXPECT_EQ(sizeof(rrc_pdcp_config_req_t), 12u);
    EXPECT_EQ(sizeof(rrc_pdcp_rnti_release_req_t), 4u);
    EXPECT_EQ(offsetof(rrc_pdcp_meter_add_req_t, lc_id), 5u);
    EXPECT_EQ(sizeof(rrc_pdcp_meter_del_req_t), 8u);
    EXPECT_EQ(offsetof(rrc_pdcp_pdu_req_t, report_msg_type), 4u);
    // Here data_leng comes before data_offset, at 8 and 10. The SPS and DDC data requests below
    // are also 12 bytes long but keep data_offset at 6 and data_leng at 8, so one record read
    // through another's type passes a size check and still yields wrong fields.
    EXPECT_EQ(offsetof(rrc_pdcp_pdu_req_t, data_leng), 8u);
    EXPECT_EQ(offsetof(rrc_pdcp_pdu_req_t, data_offset), 10u);
    EXPECT_EQ(sizeof(rrc_pdcp_pdu_req_t), 12u);
    EXPECT_EQ(offsetof(rrc_pdcp_sps_tx_result_t, result), 4u);
    EXPECT_EQ(sizeof(rrc_pdcp_sps_tx_result_t), 8u);

    EXPECT_EQ(offsetof(rlc_pdcp_pdu_ind_t, pdu_leng), 6u);
    EXPECT_EQ(offsetof(rlc_pdcp_report_cnf_t, blk__msg_type), 4u);
    EXPECT_EQ(offsetof(rlc_pdcp_report_cnf_t, svc_id), 8u);
    EXPECT_EQ(sizeof(rlc_pdcp_report_cnf_t), 12u);
    EXPECT_EQ(sizeof(rlc_pdcp_report_ind_t), 8u);
    EXPECT_EQ(offsetof(rlc_pdcp_sps_data_req_t, data_offset), 6u);
    EXPECT_EQ(offsetof(rlc_pdcp_sps_data_req_t, data_leng), 8u);
    EXPECT_EQ(sizeof(rlc_pdcp_sps_data_req_t), 12u);
    EXPECT_EQ(offsetof(rlc_pdcp_reestablish_req_t, next_tx_sn), 4u);
    EXPECT_EQ(sizeof(rlc_pdcp_reestablish_req_t), 12u);
    EXPECT_EQ(offsetof(rlc_pdcp_pdu_cnf_t, result), 5u);
    EXPECT_EQ(sizeof(rlc_pdcp_pdu_cnf_t), 8u);

    EXPECT_EQ(offsetof(ddc_pdcp_data_req_t, report_msg_type), 4u);
    EXPECT_EQ(offsetof(ddc_pdcp_data_req_t, data_offset), 6u);
    EXPECT_EQ(offsetof(ddc_pdcp_data_req_t, data_leng), 8u);
    EXPECT_EQ(offsetof(ddc_pdcp_data_req_t, svc_id), 10u);
    EXPECT_EQ(sizeof(ddc_pdcp_data_req_t), 12u);
}

// Answers and indications are checked like the requests, grouped by the layer that receives them:
// RRC first, then DDC.
TEST(PdcpMsgLayout, RecordsPdcpSends) {
    // Configuration and meter answers carry a 32-bit result, the others an 8-bit one.
    EXPECT_EQ(offsetof(pdcp_rrc_config_rsp_t, result), 4u);
    EXPECT_EQ(sizeof(pdcp_rrc_config_rsp_t), 8u);
    EXPECT_EQ(sizeof(pdcp_rrc_meter_add_rsp_t), 8u);
    EXPECT_EQ(sizeof(pdcp_rrc_meter_del_rsp_t), 8u);
    // The 8-bit result sits at byte 3, not at 4 as in the configuration answer, so the two kinds
    // of answer cannot be read through one type.
    EXPECT_EQ(offsetof(pdcp_rrc_meter_info_rsp_t, result), 3u);
    EXPECT_EQ(sizeof(pdcp_rrc_rnti_release_rsp_t), 4u);
    EXPECT_EQ(sizeof(pdcp_rrc_resume_rsp_t), 4u);
    EXPECT_EQ(offsetof(pdcp_rrc_pdu_ind_t, pdu_leng), 4u);
    EXPECT_EQ(sizeof(pdcp_rrc_pdu_ind_t), 8u);
    EXPECT_EQ(sizeof(pdcp_rrc_sps_rx_notify_t), 4u);

    EXPECT_EQ(offsetof(pdcp_ddc_data_ind_t, rb_id), 3u);
    EXPECT_EQ(offsetof(pdcp_ddc_data_ind_t, data_leng), 4u);
    EXPECT_EQ(sizeof(pdcp_ddc_data_ind_t), 8u);
    // No link in the report confirmation.
    EXPECT_EQ(offsetof(pdcp_ddc_report_cnf_t, eb_id), 2u);
    EXPECT_EQ(offsetof(pdcp_ddc_report_cnf_t, msg_type), 3u);
    EXPECT_EQ(offsetof(pdcp_ddc_report_cnf_t, result), 4u);
    EXPECT_EQ(offsetof(pdcp_ddc_report_cnf_t, svc_id), 5u);
    EXPECT_EQ(sizeof(pdcp_ddc_report_cnf_t), 8u);

    // The offsets follow from the counters' widths: tx_drb1 is 2 + 2 + 4 = 8 bytes, tx_drb3 is 2 +
    // 2 = 4, so the totals start at 12 and the whole takes 24. This holds only while a
    // MwStatCounter is no larger than the integer it wraps.
    EXPECT_EQ(offsetof(pdcp_time_line_stat_t, tx_drb3), 8u);
    EXPECT_EQ(offsetof(pdcp_time_line_stat_t, total_tx_drb1), 12u);
    EXPECT_EQ(sizeof(pdcp_time_line_stat_t), 24u);
}

}  // namespace
