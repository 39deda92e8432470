/*
 * Checks how the selection words change the bitmap of the time line and which counters a selection
 * clears. The bitmap lives in the task and carries over from call to call, so the order of the
 * checks matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/rlc_test_support.h"

namespace {

class RlcTimeLineTest : public RlcTest {
protected:
    uint32_t Lt(std::vector<const char*> words) {
        std::vector<char*> argv;
        for (const char* w : words)
            argv.push_back(const_cast<char*>(w));
        rlc_->start_time_line_stat_rlc(static_cast<int>(argv.size()), argv.data());
        return rlc_->tl_rlc_func_bitmap;
    }
};

TEST_F(RlcTimeLineTest, SelectionWords) {
    EXPECT_EQ(Lt({}), 0xFFFFFFFFu);
    // An empty selection toggles: all bits on, then all off.
    EXPECT_EQ(Lt({}), 0u);
    // The word no clears the bitmap first; a later word adds its bit.
    EXPECT_EQ(Lt({"no", "tx"}), 1u << 30);
    EXPECT_EQ(Lt({"ttl_tx"}), (1u << 30) | (1u << 28));
    EXPECT_EQ(Lt({"total"}), 1u << 30);  // one total group set: both cleared
    EXPECT_EQ(Lt({"total"}), (1u << 30) | (1u << 28) | (1u << 27));
    EXPECT_EQ(Lt({"no", "ovw", "rx", "sdu", "bogus"}), (1u << 31) | (1u << 29) | (1u << 26));
}

TEST_F(RlcTimeLineTest, SelectionZeroesThePeriodCountersOnly) {
    rlc_->tl_stat_rlc.rx_srb1.sdu_rcv_cnt = 5;
    rlc_->tl_stat_rlc.total_rx_srb1.sdu_rcv_cnt = 5;
    rlc_->tl_stat_rlc.snd_mpdu_bytes = 9;
    rlc_->tl_stat_rlc.tx_arq_result__total_cnt = 3;
    Lt({"tx"});
    // Any selection clears the period counters, even those of groups it does not name.
    EXPECT_EQ(rlc_->tl_stat_rlc.rx_srb1.sdu_rcv_cnt, 0);
    EXPECT_EQ(rlc_->tl_stat_rlc.snd_mpdu_bytes, 0u);
    EXPECT_EQ(rlc_->tl_stat_rlc.total_rx_srb1.sdu_rcv_cnt, 5);
    EXPECT_EQ(rlc_->tl_stat_rlc.tx_arq_result__total_cnt, 3u);
}

}  // namespace
