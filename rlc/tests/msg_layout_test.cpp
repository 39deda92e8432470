// The records travel in parameter areas between layers: their field order and offsets are the
// same on every build (the board is 32-bit).
#include <gtest/gtest.h>

#include <stddef.h>

#include "rlc_block_check.h"
#include "rlc_msg.h"
#include "rlc_upper_msg.h"
#include "support/rlc_test_support.h"

namespace {

// RRC's requests come first, then PDCP's, then the MAC's grant request. A field added or moved in
// one of these records fails here before two layers can read the same bytes differently.
TEST(RlcMsgLayout, RequestRecords) {
    EXPECT_EQ(sizeof(rlc_config__ex_t), 28u);
    // The configuration starts at 12 and takes 28 bytes, so it ends exactly at the record's 40.
    EXPECT_EQ(offsetof(rrc_rlc_config_req_t, rlc_config__ex), 12u);
    EXPECT_EQ(sizeof(rrc_rlc_config_req_t), 40u);
    EXPECT_EQ(offsetof(rrc_rlc_meter_info_req_t, rlc_config__ex), 4u);
    EXPECT_EQ(offsetof(rrc_rlc_pdu_req_t, pdu_leng), 4u);
    EXPECT_EQ(offsetof(rrc_rlc_pdu_req_t, report_msg_type), 8u);
    EXPECT_EQ(sizeof(rrc_rlc_pdu_req_t), 12u);
    EXPECT_EQ(offsetof(rrc_rlc_param_req_t, periodicBSR_timer), 5u);
    // PDCP's request has its report type at offset 8 like RRC's, but its length at 10 and not at
    // 4, so a block must be read with the record of its sender.
    EXPECT_EQ(offsetof(pdcp_rlc_pdu_req_t, report_msg_type), 8u);
    EXPECT_EQ(offsetof(pdcp_rlc_pdu_req_t, pdu_leng), 10u);
    EXPECT_EQ(offsetof(pdcp_rlc_pdu_req_t, discard_timeout), 12u);
    EXPECT_EQ(sizeof(pdcp_rlc_pdu_req_t), 16u);
    EXPECT_EQ(offsetof(pdcp_rlc_sps_data_result_t, result), 5u);
    EXPECT_EQ(offsetof(mac_rlc_get_mpdu_req_t, tb_size), 6u);
    EXPECT_EQ(offsetof(mac_rlc_get_mpdu_req_t, rnti_sr), 12u);
    EXPECT_EQ(offsetof(mac_rlc_get_mpdu_req_t, dl_snr_val), 37u);
    EXPECT_EQ(sizeof(mac_rlc_get_mpdu_req_t), 40u);
}

TEST(RlcMsgLayout, AnswerAndIndicationRecords) {
    EXPECT_EQ(offsetof(rlc_pdcp_pdu_ind_t, pdu_leng), 6u);
    EXPECT_EQ(offsetof(rlc_pdcp_report_cnf_t, blk__msg_type), 4u);
    EXPECT_EQ(offsetof(rlc_pdcp_report_cnf_t, svc_id), 8u);
    EXPECT_EQ(sizeof(rlc_pdcp_report_cnf_t), 12u);
    EXPECT_EQ(offsetof(rlc_pdcp_sps_data_req_t, data_leng), 8u);
    EXPECT_EQ(offsetof(rlc_pdcp_reestablish_req_t, next_tx_sn), 4u);
    EXPECT_EQ(offsetof(rlc_pdcp_pdu_cnf_t, result), 5u);
    EXPECT_EQ(offsetof(rlc_rrc_pdu_ind_t, pdu_leng), 4u);
    EXPECT_EQ(offsetof(rlc_rrc_config_rsp_t, result), 4u);
    EXPECT_EQ(offsetof(rlc_rrc_report_cnf_t, result), 5u);
    EXPECT_EQ(sizeof(rlc_rrc_meter_add_rsp_t), 8u);
}

// The block pool of the fixture is needed because these checks give a real block back.
class RlcBlockCheckTest : public RlcTest {};

TEST_F(RlcBlockCheckTest, ChecksNameTheCallerAndReleaseOnAMissingRecord) {
    RlcOutputCapture out;
    // Without a block there is nothing to release, so the check just logs and returns -1.
    EXPECT_EQ(__chk_mblk_null_f(nullptr, "sender"), -1);
    EXPECT_TRUE(out.Contains("sender] mblk err"));
    MwMsgBlock* m = MakeBlock(Bytes(4, 0));
    EXPECT_EQ(__chk_mblk_null_f(m, "sender"), 0);
    int x = 0;
    // When both pointers are set the block stays with the caller, so m can go into the next check.
    // After that one it is gone and must not be touched.
    EXPECT_EQ(__chk_mblk_param_null_f(m, &x, "sender"), 0);
    EXPECT_EQ(__chk_mblk_param_null_f(m, nullptr, "sender"), -1);  // releases m
    EXPECT_TRUE(out.Contains("sender] param err"));
}

}  // namespace
