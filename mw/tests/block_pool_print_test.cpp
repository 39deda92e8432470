// The block pool's mutex, which every layer's thread takes for each block it assigns or
// releases, is never held while a line of the pool is written: with the console stalled in the
// middle of a pool failure line, another thread's pool calls go through.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>
#include <vector>

#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "support/mw_stalled_console.h"
#include "support/mw_test_support.h"

namespace {

MwMsgBlockPool* pool() {
    return MwMsgBlockPool::Instance();
}

struct SpentCase {
    const char* name;
    int type;            // the kind spent
    bool whole_blocks;   // the message blocks spent instead of the kind's descriptors
    const char* needle;  // the failure line the console stalls on
};

void PrintTo(const SpentCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockPoolPrintTest : public PoolCheckedTest,
                           public ::testing::WithParamInterface<SpentCase> {};

MwMsgBlock* take(const SpentCase& c) {
    return c.type == MDB_ALLOC ? MwMsgBlock::Assign(MDB_ALLOC, 40)
                               : MwMsgBlock::Assign(__func__, __LINE__, c.type);
}

TEST_P(BlockPoolPrintTest, AnotherThreadsPoolCallsDoNotWaitForTheFailureLine) {
    const SpentCase& c = GetParam();
    std::vector<MwMsgBlock*> held;
    if (c.whole_blocks) {
        while (pool()->FreeMsgBlocks() > 1)
            held.push_back(MwMsgBlock::Assign(MDB_ALLOC, 0));
    } else {
        while (pool()->FreeDataBlocks(c.type) > 0)
            held.push_back(take(c));
    }
    for (MwMsgBlock* mb : held)
        ASSERT_NE(mb, nullptr) << c.name;
    // The one block left (when the message blocks are spent) stays for the other thread.
    MwMsgBlock* spare = c.whole_blocks ? MwMsgBlock::Assign(MDB_ALLOC, 0) : nullptr;

    StalledConsole console(c.needle);
    std::thread failing([&] {
        if (c.whole_blocks) {
            EXPECT_EQ(MwMsgBlock::Assign(MDB_ALLOC, 0), nullptr);
        } else {
            EXPECT_EQ(take(c), nullptr);
        }
    });
    ASSERT_TRUE(console.WaitStalled()) << c.name;

    // Another thread gives a block back and takes one, with a heap buffer, meanwhile.
    std::atomic<bool> done{false};
    std::thread other([&] {
        MwMsgBlock* back = c.whole_blocks ? spare : held.back();
        back->Release();
        MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 100);
        if (c.whole_blocks)
            spare = mb;
        else
            held.back() = mb;
        done = true;
    });
    for (long spin = 0; spin < 20000000L && !done.load(); spin++)
        std::this_thread::yield();
    const bool ran_through = done.load();
    console.Release();
    failing.join();
    other.join();
    EXPECT_TRUE(ran_through) << c.name << ": a pool call waited for the failure line";
    for (MwMsgBlock* mb : held)
        if (mb)
            mb->Release();
    if (spare)
        spare->Release();
}

const SpentCase kSpent[] = {
    {"heap_descriptors", MDB_ALLOC, false, "MwDataBlock Assign Fail!"},
    {"fixed_descriptors", MDB_128, false, "MwDataBlock Assign Fail!"},
    {"message_blocks", MDB_ALLOC, true, "MwMsgBlock Assign fail"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, BlockPoolPrintTest, ::testing::ValuesIn(kSpent),
                         [](const ::testing::TestParamInfo<SpentCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
