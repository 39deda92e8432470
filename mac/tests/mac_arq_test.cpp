// The ARQ entity: process choice and NDI, ACK and NACK with the re-transmission limit, held
// PDUs released, and the new-data check.
#include <gtest/gtest.h>

#include <string>

#include "mac_arq.h"
#include "mw_block_pool.h"
#include "mw_debug.h"
#include "mw_msg_block.h"

namespace {

// Exercises a two-process ARQ entity directly, with no scheduler or PHY around it. Run starts an
// idle process and may hand it a message block; RxACK ends the process, while RxNACK marks it for
// re-transmission until the limit ends it. Block release is checked by comparing the shared pool's
// free count before and after, and misuse through the records left in the global debug queues.
MwMsgBlock* new_block() {
    return MwMsgBlock::Assign(MDB_ALLOC, 32);
}

// The pool is a process-wide singleton, so tests compare with a count taken at their own start,
// not with a fixed number.
uint32_t free_blocks() {
    return MwMsgBlockPool::Instance()->FreeMsgBlocks();
}

// The comment of the newest record of a debug list, or "" when it is empty.
std::string newest(const MwDebugDataQueue& q) {
    // A record that carries no comment also gives "".
    return q.tail && q.tail->comment ? q.tail->comment : "";
}

}  // namespace

TEST(MacArq, ConstructedIdle) {
    MacARQ arq;
    EXPECT_EQ(arq.max_arq_re_tx_count, 6);
    EXPECT_FALSE(arq.IsRun());
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(arq.buff[i].pid, i);
        EXPECT_EQ(arq.buff[i].ndi, 1);
        EXPECT_EQ(arq.buff[i].seg_pdu_result[3], 1);
        EXPECT_EQ(arq.GetArqInfo(i), nullptr);
    }
    EXPECT_TRUE(arq.IsTxNewData());
}

TEST(MacArq, TwoProcessesThenNone) {
    MacARQ arq;
    // The error queue is shared by the whole program; it is emptied here so that the count of
    // exactly 1 below belongs to the refused third Run.
    MwDebug::RemoveAll(const_cast<MwDebugDataQueue*>(&MwDebug::Instance()->ErrorQueue()));
    mac_arq_info_t* p0 = arq.Run(1, 2, 5, 1, nullptr);
    mac_arq_info_t* p1 = arq.Run(2, 4, 7, 2, nullptr);
    ASSERT_NE(p0, nullptr);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p0->pid, 0);
    EXPECT_EQ(p1->pid, 1);
    // The NDI starts at 1 and Run toggles it, so the first data of each process goes out with 0.
    EXPECT_EQ(p0->ndi, 0);
    EXPECT_EQ(p1->ndi, 0);
    EXPECT_EQ(p1->size_rb, 4);
    EXPECT_EQ(p1->size_car, 2);
    EXPECT_EQ(p1->seg_num, 2);
    EXPECT_EQ(arq.Run(1, 1, 0, 1, nullptr), nullptr);
    EXPECT_FALSE(arq.IsTxNewData());
    EXPECT_EQ(MwDebug::Instance()->ErrorQueue().cur_count, 1);
    EXPECT_EQ(newest(MwDebug::Instance()->ErrorQueue()), "ArqErr");
    // An ACK frees process 0; next_pid points at 0 again, and the NDI toggles back.
    arq.RxACK(0);
    EXPECT_EQ(arq.arq_succ_count, 1u);
    mac_arq_info_t* again = arq.Run(1, 1, 0, 1, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->pid, 0);
    EXPECT_EQ(again->ndi, 1);
}

TEST(MacArq, SegmentCountZeroIsRefused) {
    MacARQ arq;
    EXPECT_EQ(arq.Run(1, 1, 0, 0, nullptr), nullptr);
    EXPECT_FALSE(arq.IsRun());
}

TEST(MacArq, LimitFailsProcessAndReleasesBlock) {
    const uint32_t before = free_blocks();
    MacARQ arq;
    arq.max_arq_re_tx_count = 3;
    MwMsgBlock* mb = new_block();
    ASSERT_NE(mb, nullptr);
    ASSERT_NE(arq.Run(1, 1, 0, 1, mb), nullptr);
    // Only the block from new_block is missing: Run holds that block itself and takes no second
    // one.
    EXPECT_EQ(free_blocks(), before - 1);
    arq.RxNACK(0);
    EXPECT_TRUE(arq.IsRun(0));
    EXPECT_EQ(arq.buff[0].en_re_tx, 1);
    EXPECT_FALSE(arq.IsTxNewData());
    EXPECT_EQ(arq.GetReTxInfo(), &arq.buff[0]);
    arq.RxNACK(0);
    // Third NACK with a limit of 3: the process ends here, its count returns to 0 and its block
    // goes back to the pool.
    arq.RxNACK(0);
    EXPECT_FALSE(arq.IsRun(0));
    EXPECT_EQ(arq.arq_fail_count, 1u);
    EXPECT_EQ(arq.buff[0].re_tx_count, 0);
    EXPECT_EQ(arq.buff[0].arq_mblk, nullptr);
    EXPECT_EQ(free_blocks(), before);
    // An ACK after the failure is only a warning.
    MwDebug::RemoveAll(const_cast<MwDebugDataQueue*>(&MwDebug::Instance()->WarningQueue()));
    arq.RxACK(0);
    EXPECT_EQ(MwDebug::Instance()->WarningQueue().cur_count, 1);
    EXPECT_EQ(newest(MwDebug::Instance()->WarningQueue()), "RxACK");
    arq.RxNACK(1);
    EXPECT_EQ(newest(MwDebug::Instance()->WarningQueue()), "RxNACK");
    EXPECT_EQ(arq.arq_succ_count, 0u);
}

TEST(MacArq, DefaultLimitSendsAtMostFiveRetransmissions) {
    MacARQ arq;
    ASSERT_NE(arq.Run(1, 1, 0, 1, nullptr), nullptr);
    // With the default limit of 6, five NACKs each leave the process running; the sixth ends it.
    for (int i = 0; i < 5; i++) {
        arq.RxNACK(0);
        EXPECT_TRUE(arq.IsRun(0)) << i;
    }
    arq.RxNACK(0);
    EXPECT_FALSE(arq.IsRun(0));
}

TEST(MacArq, ClearDropsRunningAndKeepsCounters) {
    const uint32_t before = free_blocks();
    MacARQ arq;
    arq.RxACK(1);  // idle: warning only
    ASSERT_NE(arq.Run(1, 1, 0, 1, new_block()), nullptr);
    ASSERT_NE(arq.Run(1, 1, 0, 1, new_block()), nullptr);
    arq.RxACK(0);
    // The ACK freed process 0, so this Run succeeds and two blocks are held when Clear is called.
    ASSERT_NE(arq.Run(1, 1, 0, 1, new_block()), nullptr);
    arq.Clear(__FILE__, __LINE__);
    EXPECT_FALSE(arq.IsRun());
    EXPECT_EQ(arq.arq_succ_count, 1u);
    EXPECT_EQ(free_blocks(), before);
}

TEST(MacArq, BadProcessIdIsIgnored) {
    MacARQ arq;
    arq.RxACK(2);
    arq.RxNACK(-1);
    EXPECT_EQ(arq.GetArqInfo(5), nullptr);
    EXPECT_FALSE(arq.IsRun(2));
}

TEST(MacArq, DestructionReleasesHeldBlocks) {
    const uint32_t before = free_blocks();
    {
        // The inner scope destroys the entity, with its process still running, before the blocks
        // are counted.
        MacARQ arq;
        ASSERT_NE(arq.Run(1, 1, 0, 1, new_block()), nullptr);
    }
    EXPECT_EQ(free_blocks(), before);
}
