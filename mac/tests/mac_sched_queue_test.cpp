// The scheduling queues: append refused for unknown or suspended devices, one element per
// device and direction, run-child counts shared through the common part, removal clearing that
// direction's ARQ.
#include <gtest/gtest.h>

#include "mac_sched_queue.h"
#include "mw_block_pool.h"
#include "mw_msg_block.h"

// Each test gets a fresh fixture, so the queues start empty and the run-child counts at zero. a
// and b are two separate devices from the same pool, each with its own common part.
class MacSchedQueueTest : public ::testing::Test {
protected:
    MacSchedQueueTest() : pool(&params), queues(&pool) {
        a = pool.Assign(MAC_CTXT_TYPE_GW);
        b = pool.Assign(MAC_CTXT_TYPE_GW);
    }
    // Members are built in declaration order: the pool takes the address of params and the queues
    // take the address of the pool, so this order must stay.
    MacLinkParams params;
    GatewayMacContextPool pool;
    MacSchedQueues queues;
    MacContext* a;
    MacContext* b;
};

TEST_F(MacSchedQueueTest, UnknownOrSuspendedIsRefused) {
    // 77 belongs to neither a nor b, so the lookup fails before anything can be queued.
    EXPECT_EQ(queues.AppendScheduling(MAC_SCH_DL, 77, 10), -1);
    a->master_common->isSuspend = 1;
    EXPECT_EQ(queues.AppendScheduling(MAC_SCH_UL, a->rnti, 10), -1);
    EXPECT_EQ(queues.AppendScheduling(MAC_SCH_DL, a->rnti, 10), -1);
    EXPECT_EQ(queues.ul_sr_q.count() + queues.dl_sr_q.count(), 0u);
    // A refusal comes before the byte count is stored, not just before the element is linked.
    EXPECT_EQ(a->master->_txRemainedLength, 0);
}

TEST_F(MacSchedQueueTest, AppendTwiceKeepsOneElementAndUpdatesCount) {
    ASSERT_EQ(queues.AppendScheduling(MAC_SCH_DL, a->rnti, 100), 0);
    // The second append replaces the count instead of adding to it: 100 then 40 leaves 40, not
    // 140.
    ASSERT_EQ(queues.AppendScheduling(MAC_SCH_DL, a->rnti, 40), 0);
    EXPECT_EQ(queues.dl_sr_q.count(), 1u);
    EXPECT_EQ(a->master->isInsert_DL_SrQueue, 1);
    EXPECT_EQ(a->master->_txRemainedLength, 40);
    EXPECT_EQ(a->master_common->num_of_dl_run_child, 1);
    ASSERT_EQ(queues.AppendScheduling(MAC_SCH_DL, b->rnti, 5), 0);
    // New elements go to the tail, so b stands behind a.
    EXPECT_EQ(queues.dl_sr_q.first()->rnti, a->rnti);
    EXPECT_EQ(MwQueue<SR_QueueElem>::next_of(queues.dl_sr_q.first())->rnti, b->rnti);
}

TEST_F(MacSchedQueueTest, RunChildCountedOncePerDevice) {
    // 33 is only a marker. It shows that the append which takes the run count from 0 to 1 also
    // resets the time to -1.
    a->master_common->dl_tx_time = 33;
    ASSERT_EQ(queues.AppendScheduling(MAC_SCH_DL, a->rnti, 10), 0);
    EXPECT_EQ(a->master_common->dl_tx_time, -1);  // first running device
    a->master_common->ul_rx_time = 44;
    ASSERT_EQ(queues.AppendScheduling(MAC_SCH_UL, a->rnti, 32), 0);
    EXPECT_EQ(a->master_common->num_of_ul_run_child, 0);  // already running downward
    EXPECT_EQ(a->master_common->ul_rx_time, 44);
    EXPECT_EQ(a->master->_rxRemainedLength, 32);
    // The mirror case for b: uplink comes first and is counted there, so the later downlink append
    // adds nothing.
    ASSERT_EQ(queues.AppendScheduling(MAC_SCH_UL, b->rnti, 32), 0);
    EXPECT_EQ(b->master_common->num_of_ul_run_child, 1);
    ASSERT_EQ(queues.AppendScheduling(MAC_SCH_DL, b->rnti, 10), 0);
    EXPECT_EQ(b->master_common->num_of_dl_run_child, 0);
}

TEST_F(MacSchedQueueTest, UplinkAppendRaisesLowOffset) {
    // The two offsets lie on either side of 2: 0 is raised to 2, while 3 is already above it and
    // stays.
    a->master_common->ul_mcs_offset = 0;
    b->master_common->ul_mcs_offset = 3;
    queues.AppendScheduling(MAC_SCH_UL, a->rnti, 32);
    queues.AppendScheduling(MAC_SCH_UL, b->rnti, 32);
    EXPECT_EQ(a->master_common->ul_mcs_offset, 2);
    EXPECT_EQ(b->master_common->ul_mcs_offset, 3);
    queues.AppendScheduling(MAC_SCH_UL, a->rnti, 32);  // already queued: no second raise
    EXPECT_EQ(a->master_common->ul_mcs_offset, 2);
}

TEST_F(MacSchedQueueTest, ChildCountsOnRelaysCommonPart) {
    MacContext* child = pool.Assign(MAC_CTXT_TYPE_GW_CHILD);
    // The child now shares a's common part, so both appends land in one counter, which reaches 2.
    child->master_common = a->master_common;
    child->delegate_rnti = a->rnti;
    ASSERT_EQ(queues.AppendScheduling(MAC_SCH_DL, a->rnti, 10), 0);
    ASSERT_EQ(queues.AppendScheduling(MAC_SCH_DL, child->rnti, 10), 0);
    EXPECT_EQ(a->master_common->num_of_dl_run_child, 2);
    // The wait count must survive the child's removal, because a still runs (count 1), and is
    // cleared when the count reaches 0.
    a->master_common->dl_wait_count = 3;
    ASSERT_EQ(queues.RemoveScheduling(MAC_SCH_DL, child->rnti), 0);
    EXPECT_EQ(a->master_common->num_of_dl_run_child, 1);
    EXPECT_EQ(a->master_common->dl_wait_count, 3);
    ASSERT_EQ(queues.RemoveScheduling(MAC_SCH_DL, a->rnti), 0);
    EXPECT_EQ(a->master_common->num_of_dl_run_child, 0);
    EXPECT_EQ(a->master_common->dl_wait_count, 0);
    // The child lets go of the borrowed common part before the fixture destroys the pool, leaving
    // a as its one holder.
    child->master_common = nullptr;
}

TEST_F(MacSchedQueueTest, RemoveClearsArqEvenWhenNotQueued) {
    // The free count is taken before the downlink ARQ gets its block, so an equal count at the end
    // proves the removal gave the block back.
    const uint32_t before = MwMsgBlockPool::Instance()->FreeMsgBlocks();
    ASSERT_NE(a->master->tx_arq.Run(1, 1, 0, 1, MwMsgBlock::Assign(MDB_ALLOC, 16)), nullptr);
    ASSERT_NE(a->master->rx_arq.Run(1, 1, 0, 1, nullptr), nullptr);
    // Nothing was appended, yet the removal succeeds: only an unknown device, such as 99 below,
    // yields -1.
    ASSERT_EQ(queues.RemoveScheduling(MAC_SCH_DL, a->rnti), 0);
    EXPECT_FALSE(a->master->tx_arq.IsRun());
    EXPECT_TRUE(a->master->rx_arq.IsRun());  // the other direction is untouched
    EXPECT_EQ(MwMsgBlockPool::Instance()->FreeMsgBlocks(), before);
    EXPECT_EQ(queues.RemoveScheduling(MAC_SCH_UL, 99), -1);
}

TEST_F(MacSchedQueueTest, RemoveUnlinksOnlyThatDirection) {
    // The same device sits in both queues with different lengths, 32 and 64, so a removal that
    // cleared the wrong direction would show.
    queues.AppendScheduling(MAC_SCH_UL, a->rnti, 32);
    queues.AppendScheduling(MAC_SCH_DL, a->rnti, 64);
    ASSERT_EQ(queues.RemoveScheduling(MAC_SCH_UL, a->rnti), 0);
    EXPECT_EQ(queues.ul_sr_q.count(), 0u);
    EXPECT_EQ(queues.dl_sr_q.count(), 1u);
    EXPECT_EQ(a->master->isInsert_UL_SrQueue, 0);
    EXPECT_EQ(a->master->_rxRemainedLength, 0);
    EXPECT_EQ(a->master->_txRemainedLength, 64);
    EXPECT_EQ(queues.Find(MAC_SCH_DL, a->rnti)->rnti, a->rnti);
}
