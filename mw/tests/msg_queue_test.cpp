// Message queues: order, counters and the owner's unlocked operations.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "mw_msg_block.h"
#include "mw_msg_queue.h"
#include "support/mw_test_support.h"

namespace {

// The tests share this builder and a default-constructed queue. Tests that need to pass their own
// mutex build a queue locally instead.
class MsgQueueTest : public PoolCheckedTest {
protected:
    MwMsgBlock* Block(uint16_t id, int32_t size = 0) {
        MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, size);
        mb->SetMsgID(id);
        return mb;
    }
    MwMsgQueue q_;
};

TEST_F(MsgQueueTest, DequeueOfAnEmptyQueueLeavesThePointer) {
    // The made-up address is never dereferenced. It only shows that a failed dequeue leaves the
    // caller's pointer as it was.
    MwMsgBlock* mb = reinterpret_cast<MwMsgBlock*>(0x1234);
    EXPECT_EQ(q_.dequeue_head(mb), -1);
    EXPECT_EQ(mb, reinterpret_cast<MwMsgBlock*>(0x1234));
    EXPECT_EQ(q_.enqueue_tail(nullptr), -1);
    EXPECT_EQ(q_.message_count(), 0u);
}

// message_bytes() adds up buffer sizes, here 16 more than each requested size, while
// message_length() adds up the bytes written and not yet read. With both messages queued that is
// 116 + 20 + 36 = 172 and 40 + 0 + 7 = 47; taking a out leaves 56 and 7.
TEST_F(MsgQueueTest, CountersFollowBuffersAndUnreadBytesOfChains) {
    MwMsgBlock* a = Block(1, 100);  // 116-byte buffer
    a->wr_ptr(40);
    MwMsgBlock* b = Block(2, 4);  // 20 bytes, chained to a 36-byte one
    MwMsgBlock* c = MwMsgBlock::Assign(MDB_ALLOC, 20);
    c->wr_ptr(7);
    // From here c travels with b: only b is queued, and the chain counts as one message, so the
    // second enqueue returns 2, not 3.
    b->SetCont(c);
    EXPECT_EQ(q_.enqueue_tail(a), 1);
    EXPECT_EQ(q_.message_bytes(), 116u);
    EXPECT_EQ(q_.message_length(), 40u);
    EXPECT_EQ(q_.enqueue_tail(b), 2);
    EXPECT_EQ(q_.message_bytes(), 116u + 20u + 36u);
    EXPECT_EQ(q_.message_length(), 47u);
    MwMsgBlock* out = nullptr;
    EXPECT_EQ(q_.dequeue_head(out), 1);
    EXPECT_EQ(out, a);
    EXPECT_EQ(out->Next(), nullptr);
    EXPECT_EQ(out->Prev(), nullptr);
    EXPECT_EQ(q_.message_bytes(), 56u);
    EXPECT_EQ(q_.message_length(), 7u);
    a->Release();
    EXPECT_EQ(q_.flush(), 1);  // b with its chain
    EXPECT_EQ(q_.message_count(), 0u);
    EXPECT_EQ(q_.message_bytes(), 0u);
    EXPECT_EQ(q_.begin(), nullptr);
}

TEST_F(MsgQueueTest, InsertBeforeTargetOrAtTail) {
    MwMutex m;
    MwMsgQueue q(&m, MW_QUEUE_MAX_BYTES);
    MwMsgBlock* b = Block(2);
    MwMsgBlock* a = Block(1);
    MwMsgBlock* c = Block(3);
    // The operations with a leading underscore expect the caller to hold the queue's mutex, so the
    // guard on m stays until the test ends.
    MwLockGuard g(m);
    EXPECT_EQ(q._insert(nullptr, b), b);
    EXPECT_EQ(q._begin(), b);
    // Putting a before b gives 1, 2; the null target then appends c, giving 1, 2, 3. Inserting a
    // null block returns null and adds nothing, as the walk below confirms.
    EXPECT_EQ(q._insert(b, a), a);  // new head
    EXPECT_EQ(q._insert(nullptr, c), c);
    EXPECT_EQ(q._insert(a, nullptr), nullptr);
    std::vector<uint16_t> ids;
    for (MwMsgBlock* mb = q._begin(); mb; mb = mb->Next())
        ids.push_back(mb->GetMsgID());
    EXPECT_EQ(ids, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(c->Prev(), b);
    // Erasing while walking from the head empties the queue.
    MwMsgBlock* cur = q._begin();
    int n = 0;
    // The loop has no step of its own because _erase() takes cur by reference and moves it to the
    // following block. The erased block comes back unlinked and must be released here.
    while (cur) {
        MwMsgBlock* gone = q._erase(cur);
        ASSERT_NE(gone, nullptr);
        EXPECT_EQ(gone->Next(), nullptr);
        gone->Release();
        n++;
    }
    EXPECT_EQ(n, 3);
    EXPECT_EQ(cur, nullptr);
    EXPECT_EQ(q.message_count_locked(), 0u);
    EXPECT_EQ(q._begin(), nullptr);
    std::string out = Captured([&] { EXPECT_EQ(q._erase(cur), nullptr); });
    EXPECT_EQ(out, "mblk is NULL\n");
}

TEST_F(MsgQueueTest, EraseInTheMiddleKeepsHeadAndTail) {
    MwMsgBlock* a = Block(1);
    MwMsgBlock* b = Block(2);
    MwMsgBlock* c = Block(3);
    q_.enqueue_tail(a);
    q_.enqueue_tail(b);
    q_.enqueue_tail(c);
    {
        // Only the _erase() calls run under the queue's mutex. The scope ends before flush(),
        // which is called without holding it, as enqueue_tail() is.
        MwLockGuard g(*q_.mutex());
        MwMsgBlock* cur = b;
        EXPECT_EQ(q_._erase(cur), b);
        EXPECT_EQ(cur, c);
        EXPECT_EQ(a->Next(), c);
        EXPECT_EQ(c->Prev(), a);
        // Erasing the tail has no successor to move to, so cur becomes null and a is left as the
        // only block.
        cur = c;
        q_._erase(cur);
        EXPECT_EQ(cur, nullptr);
        EXPECT_EQ(a->Next(), nullptr);
    }
    b->Release();
    c->Release();
    EXPECT_EQ(q_.flush(), 1);
}

TEST_F(MsgQueueTest, EachProducersOrderSurvivesConcurrentPuts) {
    constexpr int kProducers = 4;
    constexpr int kEach = 300;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; p++) {
        producers.emplace_back([this, p] {
            for (int i = 0; i < kEach; i++) {
                MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 0);
                // The producer number sits above the low 12 bits and the sequence number within
                // them. Since i stays below 300 it cannot spill over: p = 3, i = 299 gives 12587,
                // which also fits in 16 bits.
                mb->SetMsgID(static_cast<uint32_t>(p << 12 | i));
                q_.enqueue_tail(mb);
            }
        });
    }
    int next[kProducers] = {};
    int taken = 0;
    while (taken < kProducers * kEach) {
        MwMsgBlock* mb = nullptr;
        // An empty queue only means that the producers are behind, so the consumer yields and
        // tries again until all 1200 blocks are taken.
        if (q_.dequeue_head(mb) < 0) {
            std::this_thread::yield();
            continue;
        }
        int p = mb->GetSourceID();
        EXPECT_EQ(mb->GetMsgID() & 0xFFF, next[p]) << "producer " << p;
        // Expecting the number after the one just seen, rather than counting up, makes one gap
        // fail once instead of for every later block of that producer.
        next[p] = (mb->GetMsgID() & 0xFFF) + 1;
        mb->Release();
        taken++;
    }
    for (std::thread& t : producers)
        t.join();
    EXPECT_EQ(q_.message_count(), 0u);
}

}  // namespace
