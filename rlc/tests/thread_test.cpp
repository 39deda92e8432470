#include <gtest/gtest.h>

#include "support/rlc_test_support.h"

namespace {

class RlcThreadTest : public RlcTest {};

// Create starts the "rlc" thread, which serves what the MAC hands up, and the discard timer.
TEST_F(RlcThreadTest, CreatedTaskServesItsQueueOnItsThread) {
    ASSERT_EQ(rlc_->Create(), 0);
    EXPECT_TRUE(rlc_->IsThreadRun());
    EXPECT_STREQ(rlc_->GetName(), "rlc");
    EXPECT_NE(rlc_->m_timer_discard, nullptr);
    uint8_t pdu[5] = {9, 8, 7, 6, 5};
    ASSERT_EQ(rlc_->snd_mac_rlc_pdu_ind(1, 0x77, 0, 0, pdu, 5), 0);
    ASSERT_EQ(rrc_.WaitForPut(5000), 0);
    std::vector<MwMsgBlock*> got = rrc_.TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->GetMsgID(), RLC_RRC_PDU_IND);
    EXPECT_EQ(DataOf(got[0]), std::vector<uint8_t>(pdu, pdu + 5));
    got[0]->Release();
}

}  // namespace
