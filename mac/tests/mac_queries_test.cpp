// The direct queries: the MCS table and transport-block sizes, the SPS MCS, and the channel
// report and link status over real contexts.
#include <gtest/gtest.h>

#include "mac_context_pool.h"
#include "mac_equipment_id.h"
#include "mac_queries.h"
#include "mac_tb_size.h"
#include "mcs_table.h"

// Checks the calculations and read-only lookups that answer questions about the link. The size
// tests build on the MCS table, whose m and c set how many bytes a block carries. The fixture
// tests fill one pooled context with known values, then have mac_channel_report and mac_status
// find it by rnti and copy its fields into the caller's response.
TEST(MacTbSize, McsTable) {
    const int8_t m[16] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2};
    const int8_t c[16] = {10, 17, 24, 31, 38, 25, 30, 34, 38, 30, 33, 36, 38, 38, 38, 38};
    for (int i = 0; i < MCS_TABLE_SIZE; i++) {
        EXPECT_EQ(mcs_table[i].m, m[i]) << i;
        EXPECT_EQ(mcs_table[i].c, c[i]) << i;
    }
}

TEST(MacTbSize, SizesAtDefaultPreamble) {
    const int32_t one_rb[16] = {8,  15, 23,  31,  39,  52,  63,  72,
                                81, 97, 107, 117, 123, 123, 123, 123};
    // Four RBs hold more than four times one RB, because the preamble and the 3 bytes come off
    // once per block: at MCS 12, 547 against 4 * 123 = 492. Sizes level off from MCS 12, as the
    // last four table rows are equal.
    const int32_t four_rb[16] = {45,  79,  112, 146, 180, 238, 286, 325,
                                 363, 431, 474, 518, 547, 547, 547, 547};
    for (int mcs = 0; mcs < 16; mcs++) {
        EXPECT_EQ(mac_tb_size_byte(1, 1, mcs, MAC_DEFAULT_SIZE_PRE), one_rb[mcs]) << mcs;
        EXPECT_EQ(mac_tb_size_byte(1, 4, mcs, MAC_DEFAULT_SIZE_PRE), four_rb[mcs]) << mcs;
    }
    EXPECT_EQ(mac_tb_size_byte(6, 4, 12, MAC_DEFAULT_SIZE_PRE), 3297);
    // The control channel of 1 to 6 channels.
    const int32_t cch[6] = {9, 20, 31, 42, 53, 64};
    // Each further channel adds 11 bytes, while the 3 bytes still come off once: two channels give
    // 22 - 3 + 1 = 20.
    for (int n = 1; n <= 6; n++) {
        EXPECT_EQ(mac_tb_size_byte(n, 1, 0, MAC_DEFAULT_SIZE_PRE) + 1, cch[n - 1]) << n;
    }
    EXPECT_EQ(mac_tb_size_byte(1, 1, 0, 10, MAC_DEFAULT_SIZE_PRE), 8);
}

TEST(MacTbSize, ConfiguredPreambleSizeCounts) {
    // No preamble: 10 * 2 * 198 / 320 = 12 bytes, less 3.
    EXPECT_EQ(mac_tb_size_byte(1, 1, 0, 0), 9);
    // A long preamble shrinks the block: 10 * 2 * (198 - 40) / 320 = 9, less 3.
    EXPECT_EQ(mac_tb_size_byte(1, 1, 0, 20), 6);
    EXPECT_EQ(mac_tb_size_byte(1, 4, 12, 0), 561);
}

TEST(MacTbSize, InvalidArgumentsGiveMinusOne) {
    EXPECT_EQ(mac_tb_size_byte(0, 1, 0, 10), -1);
    EXPECT_EQ(mac_tb_size_byte(1, 0, 0, 10), -1);
    EXPECT_EQ(mac_tb_size_byte(1, 1, 16, 10), -1);
    EXPECT_EQ(mac_tb_size_byte(1, 1, -1, 10), -1);
    // A preamble of 99 takes 2 * 99 = 198, the whole block, which leaves 0 - 3 = -3. Callers must
    // therefore test for a negative size, not just for -1.
    EXPECT_LT(mac_tb_size_byte(1, 1, 0, 99), 0);  // preamble longer than the block
}

TEST(MacTbSize, GetMcs) {
    const struct {
        int snr, mcs;
    } cases[] = {{40, 10}, {13, 0}, {-3, 0}, {14, 1}, {20, 4}, {100, 10}};
    // This mapping is stricter than snr_to_mcs: SNR 20 gives 20 / 2 - 6 = 4, and the result is
    // held between 0 and 10.
    for (const auto& k : cases) {
        EXPECT_EQ(mac_get_mcs(k.snr), k.mcs) << k.snr;
    }
}

TEST(MacQueries, EquipmentId) {
    SetEquipmentID(0x12345678u);
    EXPECT_EQ(GetEquipmentID(), 0x12345678u);
}

class MacQueriesTest : public ::testing::Test {
protected:
    MacQueriesTest() : pool(&params) {
        ctx = pool.Assign(MAC_CTXT_TYPE_GW);
        MacCommonContext* c = ctx->master_common;
        c->dl_snr = 21;
        c->ul_snr = -4;
        c->dl_mcs = 8;
        c->ul_mcs = 6;
        c->tpc = 5;
        c->rxSigPower = -90;
        c->rx_phr = 3;
        c->sch__pow_sig_db = -87;
    }
    // Declared before the pool, which keeps its address: members are built in this order and
    // destroyed in reverse.
    MacLinkParams params;
    GatewayMacContextPool pool;
    MacContext* ctx;
};

TEST_F(MacQueriesTest, ChannelReportOnlyPastM4) {
    rrc_mac_channel_report_req_t req = {ctx->rnti, 0};
    mac_rrc_channel_report_rsp_t rsp = {};
    rsp.rnti = 0xBEEF;
    ctx->master->state = MAC_STATE_M4;
    mac_channel_report(pool, &req, &rsp);
    EXPECT_EQ(rsp.result, 1);
    EXPECT_EQ(rsp.rnti, 0xBEEF);  // left as the caller set it
    ctx->master->state = MAC_STATE_M5;
    mac_channel_report(pool, &req, &rsp);
    EXPECT_EQ(rsp.result, 0);
    EXPECT_EQ(rsp.rnti, ctx->rnti);
    EXPECT_EQ(rsp.dl_snr, 21);
    // The negative SNR travels as a raw byte, -4 as 252, so a reader has to convert it back to a
    // signed value.
    EXPECT_EQ(rsp.ul_snr, static_cast<uint8_t>(-4));
    EXPECT_EQ(rsp.dl_mcs, 8);
    EXPECT_EQ(rsp.ul_mcs, 6);
    EXPECT_EQ(rsp.tpc, 5);
    EXPECT_EQ(rsp.rxSignalPower, -90);
    req.rnti = 500;
    mac_channel_report(pool, &req, &rsp);
    EXPECT_EQ(rsp.result, 1);
}

TEST_F(MacQueriesTest, StatusOfAContext) {
    for (int i = 0; i < 30; i++) {
        ctx->master_common->statistics.UpdateTxInfo(0, 10);
    }
    for (int i = 0; i < 10; i++) {
        ctx->master_common->statistics.UpdateTxInfo(1, 10);
    }
    ctx->master_common->statistics.UpdateRxInfo(0, 10);
    ASSERT_NE(ctx->master->tx_arq.Run(1, 1, 0, 1, nullptr), nullptr);
    ctx->master->tx_arq.RxACK(0);
    ASSERT_NE(ctx->master->rx_arq.Run(1, 1, 0, 1, nullptr), nullptr);
    // With the maximum at 1, the single NACK below already ends the process as failed.
    ctx->master->rx_arq.max_arq_re_tx_count = 1;
    ctx->master->rx_arq.RxNACK(0);

    ddc_mac_status_req_t req = {ctx->rnti, {0, 0}};
    mac_ddc_status_rsp_t rsp = {};
    mac_status(pool, &req, &rsp, -110);
    EXPECT_EQ(rsp.result, 0);
    EXPECT_EQ(rsp.rnti, ctx->rnti);
    // BLER is in hundredths of a percent: 10 repeats among 30 + 10 transmissions make 25 %, or
    // 2500.
    EXPECT_EQ(rsp.dl_bler, 2500u);
    EXPECT_EQ(rsp.ul_bler, 0u);
    EXPECT_EQ(rsp.dl_tx_num, 30u);
    EXPECT_EQ(rsp.dl_re_tx_num, 10u);
    EXPECT_EQ(rsp.ul_tx_num, 1u);
    EXPECT_EQ(rsp.dl_arq_succ_num, 1u);
    EXPECT_EQ(rsp.ul_arq_fail_num, 1u);
    EXPECT_EQ(rsp.phr, 3);
    EXPECT_EQ(rsp.n0, -110);
    EXPECT_EQ(rsp.ul_rssi, -87);
    EXPECT_EQ(rsp.ul_snr, -4);
    EXPECT_EQ(rsp.dl_mcs, 8);

    req.rnti = 0x3FF;
    mac_ddc_status_rsp_t unknown = {};
    unknown.dl_tx_num = 77;
    mac_status(pool, &req, &unknown, 0);
    EXPECT_EQ(unknown.result, 1);
    // For an unknown rnti the old counter stays in the response, so the caller must check result
    // before using the numbers.
    EXPECT_EQ(unknown.dl_tx_num, 77u);
}

TEST(MacQueries, BlerEdges) {
    // With nothing sent the divisor would be 0, so the rate is defined as 0. In the last case
    // 1000000 * 10000 exceeds 32 bits, so the product needs a wider type.
    EXPECT_EQ(mac_bler(0, 0), 0u);
    EXPECT_EQ(mac_bler(30, 10), 2500u);
    EXPECT_EQ(mac_bler(0, 4), 10000u);
    // Large counters do not overflow the product.
    EXPECT_EQ(mac_bler(1000000, 1000000), 5000u);
}
