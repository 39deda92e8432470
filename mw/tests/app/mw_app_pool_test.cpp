// app's build of the message-block pool: 256 blocks, one pool of 256 heap-buffer descriptors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mw_block_pool.h"
#include "mw_build.h"
#include "mw_data_block.h"
#include "mw_msg_block.h"

namespace {

// Takes blocks from the one pool instance and compares its free counts before, during and after
// each use. Only the heap kind has descriptors in this build, so every buffer, fixed kinds
// included, is accounted for there. The tests share that pool and several expect the full count of
// 256, so a block left unreleased by one test makes a later one fail. Console output is captured
// where the failure line and the report are checked.
static_assert(MW_IS_APP, "these tests run against app's build");

TEST(MwAppPool, OneHeapPoolOf256Descriptors) {
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    EXPECT_EQ(256u, MwMsgBlockPool::NumMsgBlocks());
    for (int kind = MDB_128; kind < MDB_MAX; kind++)
        EXPECT_EQ(kind == MDB_ALLOC ? 256u : 0u, pool->NumDataBlocks(kind)) << kind;
    EXPECT_EQ(256u, pool->FreeMsgBlocks());
}

TEST(MwAppPool, HeapBuffersAreRoundedDownPlus128) {
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    struct {
        int32_t size;
        int32_t buff;
    } cases[] = {{1, 128}, {3, 128}, {4, 132}, {100, 228}, {9216, 9344}, {70001, 70128}};
    // The buffer is the size with its low two bits dropped, plus 128 bytes: 3 gives 0 + 128, 100
    // gives 100 + 128 = 228, and 70001 gives 70000 + 128 = 70128.
    for (const auto& c : cases) {
        MwMsgBlock* mb = pool->Assign(__func__, __LINE__, MDB_ALLOC, c.size, true);
        ASSERT_NE(nullptr, mb) << c.size;
        EXPECT_EQ(c.buff, mb->DataBlockSize()) << c.size;
        mb->Release();
    }
    // Size 0 gets a block but no buffer, not even the 128 extra bytes, so its read pointer must
    // not be used.
    MwMsgBlock* none = pool->Assign(__func__, __LINE__, MDB_ALLOC, 0, true);
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(nullptr, none->rd_ptr());
    EXPECT_EQ(0, none->DataBlockSize());
    none->Release();
}

TEST(MwAppPool, FixedKindsGetHeapBuffersOfTheirSize) {
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    const uint32_t freeDesc = pool->FreeDataBlocks(MDB_ALLOC);
    struct {
        int kind;
        int32_t buff;
    } cases[] = {{MDB_128, 128}, {MDB_1024, 1024}, {MDB_2048, 2048}, {MDB_4096, 4096}};
    for (const auto& c : cases) {
        MwMsgBlock* mb = MwMsgBlock::Assign(__func__, __LINE__, c.kind);
        ASSERT_NE(nullptr, mb) << c.kind;
        EXPECT_EQ(c.buff, mb->DataBlockSize()) << c.kind;
        // A fixed kind has no descriptors of its own here, so the block borrows one from the heap
        // kind until it is released.
        EXPECT_EQ(freeDesc - 1, pool->FreeDataBlocks(MDB_ALLOC)) << c.kind;
        mb->Release();
    }
    EXPECT_EQ(freeDesc, pool->FreeDataBlocks(MDB_ALLOC));
}

TEST(MwAppPool, The257thBlockFailsWithAppsLine) {
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    std::vector<MwMsgBlock*> held;
    for (uint32_t i = 0; i < 256; i++) {
        // Size 0 needs no buffer, so this loop uses up the message blocks themselves.
        MwMsgBlock* mb = pool->Assign(__func__, __LINE__, MDB_ALLOC, 0, false);
        ASSERT_NE(nullptr, mb) << i;
        held.push_back(mb);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, pool->Assign(__func__, __LINE__, MDB_ALLOC, 16, true));
    std::string out = testing::internal::GetCapturedStdout();
    // The line repeats the refused request: type 4 is MDB_ALLOC, then the size, then 1 for the
    // true passed last.
    EXPECT_NE(std::string::npos, out.find("MwMsgBlock Assign fail type=4,size=16,dataBlock=1\n"))
        << out;
    // One release is enough for the next request to succeed.
    held.back()->Release();
    held.pop_back();
    MwMsgBlock* again = pool->Assign(__func__, __LINE__, MDB_ALLOC, 16, true);
    EXPECT_NE(nullptr, again);
    held.push_back(again);
    for (MwMsgBlock* mb : held)
        mb->Release();
    EXPECT_EQ(256u, pool->FreeMsgBlocks());
}

TEST(MwAppPool, ReferenceCountIsNotLimitedTo127) {
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    MwMsgBlock* src = pool->Assign(__func__, __LINE__, MDB_ALLOC, 64, true);
    ASSERT_NE(nullptr, src);
    std::vector<MwMsgBlock*> dups;
    for (int i = 0; i < 200; i++) {
        MwMsgBlock* d = src->Duplicate();
        ASSERT_NE(nullptr, d) << i;
        dups.push_back(d);
    }
    // One reference for the source plus one for each of the 200 copies gives 201, more than a
    // signed eight-bit count can hold.
    EXPECT_EQ(201, src->GetDataBlock()->GetReferenceCount());
    for (MwMsgBlock* d : dups)
        d->Release();
    EXPECT_EQ(1, src->GetDataBlock()->GetReferenceCount());
    src->Release();
    // The buffer is shared, so its descriptor comes back with the last holder, here the source.
    EXPECT_EQ(256u, pool->FreeDataBlocks(MDB_ALLOC));
}

TEST(MwAppPool, ReportShowsRoutingFieldsUntilRelease) {
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    MwMsgBlock* mb = pool->Assign(__func__, __LINE__, MDB_ALLOC, 8, true);
    ASSERT_NE(nullptr, mb);
    mb->SetMsgID(0xDC06);
    mb->setLayerInfo(12, 0x1234, 1, 2, 3);
    // Replaces only the second layer value: the report shows l2 as 9 instead of 2, with l1 and l3
    // unchanged.
    mb->modifyLayer2Info(9);
    testing::internal::CaptureStdout();
    pool->ShowInfo();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("mid=dc06")) << out;
    EXPECT_NE(std::string::npos, out.find("rnti=0x1234 blk=12 l1=1 l2=9 l3=3\n")) << out;
    // One block is held, so 255 of 256 are free.
    EXPECT_NE(std::string::npos, out.find("  MSG_BLK_POOL    [   255 /    256]\n")) << out;
    mb->Release();
    // A block taken again starts with cleared routing fields.
    MwMsgBlock* again = pool->Assign(__func__, __LINE__, MDB_ALLOC, 8, true);
    ASSERT_NE(nullptr, again);
    testing::internal::CaptureStdout();
    pool->ShowInfo();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("rnti=0x0000 blk=0 l1=0 l2=0 l3=0\n")) << out;
    again->Release();
}

}  // namespace
