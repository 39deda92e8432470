// MCS from SNR, the power-headroom penalty, fixed mode, offsets and limits, and the 20-result
// error windows that move the offsets.
#include <gtest/gtest.h>

#include "mac_common_context.h"
#include "mac_link_adaptation.h"

// Follows an SNR on its way to the MCS in use. SetDLMCS and SetULMCS halve it, take off the
// configured offset and store the result; the Update calls move a second offset from transmission
// results, and GetDLMCS and GetULMCS subtract that one on reading. Several tests write counters
// and offsets straight into MacCommonContext, to stand just before a threshold without a long run
// of results.
TEST(MacLinkAdaptation, SnrToMcs) {
    const struct {
        int snr, mcs;
    } cases[] = {{-1, 0}, {-40, 0}, {0, 0}, {1, 0}, {7, 3}, {32, 16}, {33, 16}, {100, 16}};
    for (const auto& c : cases) {
        EXPECT_EQ(snr_to_mcs(c.snr), c.mcs) << c.snr;
    }
}

TEST(MacLinkAdaptation, NewCommonPartTakesFixedDefaults) {
    MacLinkParams params;
    params.is_fixed_dl_mcs_mode = 1;
    params.mac_fixed_dl_mcs = 9;
    MacCommonContext c(&params);
    EXPECT_EQ(c.fixed_dl_mcs_mode, 1);
    EXPECT_EQ(c.fixed_dl_mcs, 9);
    EXPECT_EQ(c.ul_rx_time, -1);
    EXPECT_EQ(c.dl_tx_time, -1);
    EXPECT_EQ(c.ul_sched_time, -1);
    EXPECT_EQ(c.dl_sched_time, -1);
    EXPECT_EQ(c.dl_mcs_offset, 0);
    EXPECT_EQ(c.statistics.txCount, 0);
    EXPECT_EQ(c.GetDLMCS(), 9);
}

TEST(MacLinkAdaptation, SetDlMcs) {
    MacLinkParams params;  // offset 2
    MacCommonContext c(&params);
    // The configured offset comes off after the halving: SNR 10 gives 10 / 2 - 2 = 3, not (10 - 2)
    // / 2 = 4. SNR 3 would end at -1 and is held at 0; SNR 40 is capped at 12.
    const struct { int snr, mcs; } cases[] = {{-5, 0}, {3, 0}, {10, 3}, {28, 12}, {40, 12}};
    for (const auto& k : cases) {
        c.SetDLMCS(k.snr);
        EXPECT_EQ(c.dl_mcs, k.mcs) << k.snr;
        EXPECT_EQ(c.dl_snr, k.snr);
    }
}

TEST(MacLinkAdaptation, SetUlMcsWithHeadroomPenalty) {
    MacLinkParams params;  // offset 2
    MacCommonContext c(&params);
    // With headroom 0, SNR 20 gives 7 instead of 20 / 2 - 2 = 8, and headroom 3 brings the 8 back.
    // At SNR 12 a headroom of 0 costs nothing: 12 / 2 - 2 = 4.
    const struct {
        int snr, phr, mcs;
    } cases[] = {{30, 0, 11}, {31, 0, 12}, {20, 0, 7},  {20, 3, 8}, {21, 0, 7},
                 {12, 0, 4},  {-7, 0, 0},  {40, 0, 12}, {29, 9, 12}};
    for (const auto& k : cases) {
        c.rx_phr = static_cast<uint8_t>(k.phr);
        c.SetULMCS(k.snr);
        EXPECT_EQ(c.ul_mcs, k.mcs) << k.snr << " phr " << k.phr;
        EXPECT_EQ(c.ul_snr, k.snr);
    }
}

TEST(MacLinkAdaptation, GetMcsAppliesOffsetLimitAndFixedMode) {
    MacLinkParams params;
    params.limit_dl_mcs = 8;
    MacCommonContext c(&params);
    c.dl_mcs = 12;
    EXPECT_EQ(c.GetDLMCS(), 8);
    // The offset comes off before the limit applies: 12 - 3 = 9 is cut to 8, where the other order
    // would give 8 - 3 = 5.
    c.dl_mcs_offset = 3;
    EXPECT_EQ(c.GetDLMCS(), 8);
    c.dl_mcs_offset = 6;
    EXPECT_EQ(c.GetDLMCS(), 6);
    c.dl_mcs_offset = 13;
    EXPECT_EQ(c.GetDLMCS(), 0);
    c.fixed_dl_mcs_mode = 1;
    c.fixed_dl_mcs = 11;
    EXPECT_EQ(c.GetDLMCS(), 11);

    c.ul_mcs = 10;
    c.ul_mcs_offset = 4;
    EXPECT_EQ(c.GetULMCS(), 6);
    // The context reads this limit through its pointer to params at the call, so the change counts
    // at once and params must outlive the context.
    params.limit_ul_mcs = 5;
    EXPECT_EQ(c.GetULMCS(), 5);
}

TEST(MacLinkAdaptation, DownlinkWindowShrinksOffsetAtLowErrorRate) {
    MacLinkParams params;
    MacCommonContext c(&params);
    c.dl_mcs_offset = 3;
    for (int i = 0; i < 20; i++) {
        c.UpdateDLMCS_Offset(true, false);
    }
    EXPECT_EQ(c.temp_dl_crc_good_count, 20);
    EXPECT_EQ(c.dl_mcs_offset, 3);
    // The error rate is judged when a result arrives with 20 already counted, so the 20 good ones
    // moved nothing. E is F * 100 / N. The restart at 14/4 holds 18 results: two more fill the
    // window and the third is judged.
    c.UpdateDLMCS_Offset(false, false);  // N = 20, F = 1: E = 5
    EXPECT_EQ(c.dl_mcs_offset, 2);
    EXPECT_EQ(c.temp_dl_crc_good_count, 14);
    EXPECT_EQ(c.temp_dl_crc_fail_count, 4);
}

TEST(MacLinkAdaptation, DownlinkWindowGrowsAtTwentyFivePercent) {
    MacLinkParams params;
    MacCommonContext c(&params);
    c.temp_dl_crc_good_count = 16;
    c.temp_dl_crc_fail_count = 4;
    c.UpdateDLMCS_Offset(false, false);  // F = 5 of 20: E = 25
    EXPECT_EQ(c.dl_mcs_offset, 1);
    EXPECT_EQ(c.temp_dl_crc_good_count, 0);
    EXPECT_EQ(c.temp_dl_crc_fail_count, 0);
}

TEST(MacLinkAdaptation, UplinkWindowThresholds) {
    MacLinkParams params;
    MacCommonContext c(&params);
    // F = 5 after a bad result (E = 25): nothing moves.
    c.temp_ul_crc_good_count = 16;
    c.temp_ul_crc_fail_count = 4;
    // The bad result replaces a good one, 16/4 becoming 15/5, so N stays at 20 and the very next
    // result is judged again.
    c.UpdateULMCS_Offset(false, false);
    EXPECT_EQ(c.ul_mcs_offset, 0);
    EXPECT_EQ(c.temp_ul_crc_good_count, 15);
    EXPECT_EQ(c.temp_ul_crc_fail_count, 5);
    // F = 6 (E = 30): the offset grows and the window empties.
    c.UpdateULMCS_Offset(false, false);
    EXPECT_EQ(c.ul_mcs_offset, 1);
    EXPECT_EQ(c.temp_ul_crc_good_count + c.temp_ul_crc_fail_count, 0);
    // A low error rate restarts the uplink window at 12/4.
    c.temp_ul_crc_good_count = 20;
    c.temp_ul_crc_fail_count = 0;
    c.UpdateULMCS_Offset(true, false);
    EXPECT_EQ(c.ul_mcs_offset, 0);
    EXPECT_EQ(c.temp_ul_crc_good_count, 12);
    EXPECT_EQ(c.temp_ul_crc_fail_count, 4);
}

TEST(MacLinkAdaptation, ArqFailureStepsByTwoBelowFifteen) {
    MacLinkParams params;
    MacCommonContext c(&params);
    c.temp_dl_crc_good_count = 7;
    c.dl_mcs_offset = 14;
    // The second argument reports an ARQ failure, which acts at once, here with only 7 results
    // counted, and empties the window. The ceiling is tested before the step, so 14 passes and
    // lands on 16, while 15 stays.
    c.UpdateDLMCS_Offset(false, true);
    EXPECT_EQ(c.dl_mcs_offset, 16);
    EXPECT_EQ(c.temp_dl_crc_good_count, 0);
    c.dl_mcs_offset = 15;
    c.UpdateDLMCS_Offset(false, true);
    EXPECT_EQ(c.dl_mcs_offset, 15);
    c.ul_mcs_offset = 15;
    c.UpdateULMCS_Offset(true, false);  // growth stops at 15 too
    c.temp_ul_crc_good_count = 10;
    c.temp_ul_crc_fail_count = 10;
    c.UpdateULMCS_Offset(false, false);
    EXPECT_EQ(c.ul_mcs_offset, 15);
}

TEST(MacLinkAdaptation, ReleaseKeepsStatisticsAndTimes) {
    MacLinkParams params;
    MacCommonContext c(&params);
    c.isSuspend = 1;
    c.dl_mcs = 5;
    c.ul_mcs_offset = 4;
    c.fixed_ul_mcs_mode = 1;
    c.dl_tx_time = 77;
    c.statistics.UpdateTxInfo(0, 100);
    c.Release();
    EXPECT_EQ(c.isSuspend, 0);
    EXPECT_EQ(c.dl_mcs, 0);
    EXPECT_EQ(c.ul_mcs_offset, 0);
    EXPECT_EQ(c.fixed_ul_mcs_mode, 0);
    EXPECT_EQ(c.dl_tx_time, 77);
    EXPECT_EQ(c.statistics.txCount, 1);
}

TEST(MacStatistics, CounterPairsBySelector) {
    MacStatistics s{};
    s.UpdateTxInfo(0, 10);
    s.UpdateTxInfo(1, 20);
    s.UpdateTxInfo(2, 30);
    s.UpdateRxInfo(1, 5);
    s.UpdateSpsInfo(2, 7);
    s.UpdateSpsInfo(9, 7);  // nothing
    EXPECT_EQ(s.txCount, 1);
    EXPECT_EQ(s.reTxSize, 20);
    EXPECT_EQ(s.txFailSize, 30);
    EXPECT_EQ(s.reRxCount, 1);
    EXPECT_EQ(s.spsRxCrcSize, 7);
    // Selector 5 clears the transmit counters and leaves the receive ones alone. The SPS call
    // clears with 3, while its 9 above changed nothing.
    s.UpdateTxInfo(5, 0);
    EXPECT_EQ(s.txCount + s.reTxCount + s.txFailCount + s.txSize, 0);
    EXPECT_EQ(s.reRxCount, 1);
    s.UpdateSpsInfo(3, 0);
    EXPECT_EQ(s.spsRxCrcCount, 0);
    s.Clear();
    EXPECT_EQ(s.reRxSize, 0);
}
