#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "ddc_text.h"
#include "support/rlc_test_support.h"

namespace {

class RlcDiagTimeLineTest : public RlcTest {
protected:
    void SetUp() override {
        RlcTest::SetUp();
        RlcDiagPorts ports;
        ports.bps_to_unit = cvt_bps_to_unit;
        // With a period of 1, a byte counter times 8 is the printed rate: 125 bytes give 1.00k.
        ports.tl_stat_period = [] { return 1; };
        rlc_->SetDiagPorts(ports);
    }
    // One line the way DDC's report asks for it, behind a prefix.
    std::string Line(int line, const std::string& prefix = "") {
        char buf[4096];
        memset(buf, 0, sizeof(buf));
        // No terminator is copied; the zero fill ends the prefix. len goes in as the append
        // position and comes back as the new end.
        memcpy(buf, prefix.data(), prefix.size());
        int len = static_cast<int>(prefix.size());
        rlc_->print_time_line(line, buf, &len);
        EXPECT_EQ(static_cast<size_t>(len), strlen(buf));
        return std::string(buf, static_cast<size_t>(len)).substr(prefix.size());
    }
};

TEST_F(RlcDiagTimeLineTest, RateTexts) {
    EXPECT_STREQ(cvt_bps_to_unit(125, 1), "1.00k");
    EXPECT_STREQ(cvt_bps_to_unit(10, 1), " 80b");
}

TEST_F(RlcDiagTimeLineTest, OverviewAndSduGroups) {
    rlc_->tl_rlc_func_bitmap = (1u << 31) | (1u << 26);
    rlc_->config_cnt = 3;
    rlc_->release_cnt = 2;
    rlc_->re_establish_cnt = 1;
    rlc_->tl_stat_rlc.snd_mpdu_bytes = 125;
    rlc_->tl_stat_rlc.rcv_mpdu_bytes = 10;
    rlc_->tl_stat_rlc.tx_arq_result__fail_cnt = 4;
    rlc_->tl_stat_rlc.tx_arq_result__total_cnt = 40;
    // The first group's padding is 7 short of its 36 columns, because " = RLC" takes 6 and the
    // closing "=" takes 1.
    EXPECT_EQ(Line(0),
              " = RLC" + std::string(6 + 1 + 11 + 1 + 10, ' ') + std::string(19, ' ') + "=");
    EXPECT_EQ(Line(1), " | OVW        " + std::string(11, ' ') + std::string(11, '=') + " | SDU " +
                           std::string(12, '='));
    EXPECT_EQ(Line(2),
              " | " + std::string(10 + 1 + 5 + 1 + 5 + 1 + 10, ' ') + " |srb |drb1    |rb3");
    EXPECT_EQ(Line(3), " | cfg rl res    dl    ul fail/txarq |sdu |sdu rtx |sdu");
    EXPECT_EQ(Line(4), " |   3  2   1 1.00k   80b    4/   40 |  0 |  0   0 |  0");
}

TEST_F(RlcDiagTimeLineTest, PaddingOfTheFirstGroupDiffers) {
    rlc_->tl_rlc_func_bitmap = 1u << 29;  // RX alone
    // 87 spaces here against 94 when RX follows another group: the same 7 columns go to the frame.
    EXPECT_EQ(Line(0), " = RLC" + std::string(28 + 1 + 33 + 1 + 24, ' ') + "=");
    rlc_->tl_rlc_func_bitmap = (1u << 26) | (1u << 29);
    EXPECT_EQ(Line(0),
              " = RLC" + std::string(12, ' ') + std::string(34 + 1 + 33 + 1 + 25, ' ') + "=");
    rlc_->tl_rlc_func_bitmap = 0;
    EXPECT_EQ(Line(0), " = RLC=");
    EXPECT_EQ(Line(4), "");
}

TEST_F(RlcDiagTimeLineTest, RxValuesOfEachChannel) {
    rlc_->tl_rlc_func_bitmap = 1u << 29;
    rlc_tl_stat__rx_srb1& s = rlc_->tl_stat_rlc.rx_srb1;
    s.sdu_rcv_cnt = 1;
    s.pdu_rcv_bytes = 125;
    s.pdu_total_rcv_cnt = 2;
    s.pdu_reassem_rcv_cnt = 3;
    s.sts_rcv_cnt = 4;
    s.reorder_start_cnt = 5;
    s.reorder_stop_cnt = 6;
    s.reorder_timeout_cnt = 7;
    // Unlike srb1, drb3 shows a single PDU count, so the 9 lands right after its rate.
    rlc_->tl_stat_rlc.rx_drb3.pdu_rcv_cnt = 9;
    EXPECT_EQ(Line(4),
              " |   1 1.00k   2   3   4 | 5  6  7 |   0    0b   0   0   0 | 0  0  0"
              " |   0    0b   9 | 0  0  0");
    EXPECT_EQ(Line(3),
              " | sdu   bps ttl pdu ctl |st sp to | sdu   bps ttl pdu ctl |st sp to"
              " | sdu   bps pdu |st sp to");
}

TEST_F(RlcDiagTimeLineTest, EveryGroupKeepsItsWidthOnEachLine) {
    rlc_->tl_rlc_func_bitmap = 0xFFFFFFFFu;
    // Five digits, more than the narrow count columns hold.
    rlc_->tl_stat_rlc.total_tx_drb1.sdu_rcv_cnt = 65535;
    rlc_->tl_stat_rlc.tx_drb3.pdu_snd_bytes = 1000000;
    const size_t width = Line(1).size();
    for (int line = 0; line <= 4; line++)
        EXPECT_EQ(Line(line).size(), width) << line << ": " << Line(line);
}

TEST_F(RlcDiagTimeLineTest, TextNeverPassesItsLimit) {
    rlc_->tl_rlc_func_bitmap = 0xFFFFFFFFu;
    char buf[4096];
    memset(buf, 'x', sizeof(buf));
    buf[4095] = 0;
    // A start at 4080 or beyond, or a negative one, must leave len as it was.
    for (int held : {4080, 4095, -5}) {
        int len = held;
        rlc_->print_time_line(4, buf, &len);
        EXPECT_EQ(len, held);
        EXPECT_EQ(buf[4095], 0);
    }
    // Only 79 characters fit from here, fewer than the line needs, so it is cut at 4079. The 'x'
    // fill makes strlen prove that the call wrote the terminator.
    int len = 4000;
    buf[4000] = 0;
    rlc_->print_time_line(4, buf, &len);
    EXPECT_EQ(len, 4079);
    EXPECT_EQ(static_cast<size_t>(len), strlen(buf));
}

}  // namespace
