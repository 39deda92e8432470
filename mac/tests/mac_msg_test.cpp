// Layout of the records that travel between layers: fixed sizes and field offsets, the same on
// the 32-bit board and on a development machine (except the pointer-carrying fields).
#include <gtest/gtest.h>

#include <stddef.h>

#include "mac_msg.h"

// Pins the binary layout of the message records, the width of their handles and the numbering of
// the message ids. Sender and receiver must agree on these bytes, so a field added, widened or
// moved shows up here as a changed size or offset.
TEST(MacMsg, RecordSizes) {
    EXPECT_EQ(sizeof(rrc_mac_system_config_req_t), 32u);
    EXPECT_EQ(offsetof(rrc_mac_system_config_req_t, rf_band), 16u);
    EXPECT_EQ(offsetof(rrc_mac_system_config_req_t, tx_pwr), 20u);
    EXPECT_EQ(offsetof(rrc_mac_system_config_req_t, duplex_mode), 30u);
    EXPECT_EQ(sizeof(rrc_mac_dedicated_config_req_t), 36u);
    EXPECT_EQ(offsetof(rrc_mac_dedicated_config_req_t, delegate_rnti), 4u);
    EXPECT_EQ(offsetof(rrc_mac_dedicated_config_req_t, n311), 35u);
    EXPECT_EQ(sizeof(rrc_mac_reestablish_rsp_t), 8u);
    EXPECT_EQ(sizeof(rlc_mac_pdu_noti_req_t), 8u);
    EXPECT_EQ(sizeof(mac_rlc_pdu_ind_t), 8u);
    EXPECT_EQ(sizeof(mac_rlc_arq_result_t), 4u);
    EXPECT_EQ(sizeof(mac_rrc_reestablish_ind_t), 12u);
    EXPECT_EQ(sizeof(mac_rrc_frame_info_ind_t), 8u);
    EXPECT_EQ(sizeof(mac_rrc_channel_report_rsp_t), 16u);
    EXPECT_EQ(offsetof(mac_rrc_channel_report_rsp_t, rxSignalPower), 12u);
    EXPECT_EQ(sizeof(mac_ddc_status_rsp_t), 60u);
    EXPECT_EQ(offsetof(mac_ddc_status_rsp_t, ul_bler), 12u);
    EXPECT_EQ(offsetof(mac_ddc_status_rsp_t, phr), 52u);
    EXPECT_EQ(sizeof(sps_reosurce_info_t), 8u);
    EXPECT_EQ(sizeof(rrc_mac_get_sps_resource_rsp_t), 48u);
    EXPECT_EQ(sizeof(sys_config_req_t), 16u);
    EXPECT_EQ(offsetof(txsch_req_t, size_pdu8), 10u);
}

TEST(MacMsg, HandlesHoldAPointer) {
    // The handles are integers that carry an address, so they follow the pointer width of the
    // platform. A fixed 32-bit field would cut the address on a 64-bit machine and break the round
    // trip below.
    EXPECT_EQ(sizeof(rxsch_req_t::handle), sizeof(void*));
    EXPECT_EQ(sizeof(rxack_ind_t::handle), sizeof(void*));
    int probe = 0;
    rxsch_req_t req{};
    req.handle = reinterpret_cast<uintptr_t>(&probe);
    EXPECT_EQ(reinterpret_cast<int*>(req.handle), &probe);
}

TEST(MacMsg, MessageIdsCarryTheirSource) {
    // The top four bits of a 16-bit id name the sender: 4 for RRC, 2 for RLC, 1 for MAC, as in
    // 0x140E >> 12 = 1.
    EXPECT_EQ(RRC_MAC_SYSTEM_CONFIG_REQ >> 12, 4);
    EXPECT_EQ(RLC_MAC_PDU_NOTI_REQ >> 12, 2);
    EXPECT_EQ(MAC_RLC_ARQ_RESULT >> 12, 1);
    EXPECT_EQ(MAC_RRC_REESTABLISH_IND, 0x140E);
}
