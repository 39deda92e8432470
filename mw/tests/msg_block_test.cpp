// Message blocks and their pools.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "mw_data_block.h"
#include "mw_debug.h"
#include "mw_msg_block.h"
#include "support/mw_test_support.h"

namespace {

// Exercises message blocks against the one pool instance, mostly by comparing free counts and
// booked heap bytes before and after. A block refers to at most one data buffer, which its
// duplicates share by reference count, and may own a parameter area and a link to a next block.
// Releasing a block gives back the chain behind it as well, so the tests release only the head of
// a chain. Several tests drain a pool on purpose and must return what they hold, or the next test
// starts short. Messages that the pool prints are captured and compared where they matter.
MwMsgBlockPool* pool() {
    return MwMsgBlockPool::Instance();
}

class MsgBlockTest : public PoolCheckedTest {};

struct BuffCase {
    int32_t size;
    int32_t buff;
};

TEST_F(MsgBlockTest, AllocBufferIsSizeRoundedDownPlusHeadRoom) {
    // The buffer is the size with its low two bits dropped, plus 16 bytes: 103 gives 100 + 16 =
    // 116. The last case is the largest that fits, 65516 + 16 = 65532.
    const BuffCase cases[] = {{1, 16}, {3, 16}, {4, 20}, {100, 116}, {103, 116}, {65519, 65532}};
    for (const BuffCase& c : cases) {
        MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, c.size);
        ASSERT_NE(mb, nullptr) << c.size;
        EXPECT_EQ(mb->DataBlockSize(), c.buff) << c.size;
        // A new block has its read and write pointers at the same place, so it counts as empty
        // although it has a buffer.
        EXPECT_EQ(mb->Length(), 0);
        EXPECT_EQ(mb->rd_ptr(), mb->wr_ptr());
        EXPECT_NE(mb->rd_ptr(), nullptr);
        mb->Release();
    }
}

TEST_F(MsgBlockTest, SizeBeyondTheSizeFieldIsRefusedNotWrapped) {
    MwMsgBlock* mb = nullptr;
    // 65520 + 16 is 65536, one more than sixteen bits can hold; wrapped, it would look like a
    // buffer of 0 bytes.
    std::string out = Captured([&] { mb = MwMsgBlock::Assign(MDB_ALLOC, 65520); });
    EXPECT_EQ(mb, nullptr);
    EXPECT_NE(out.find("too large"), std::string::npos) << out;
    out = Captured([&] { mb = MwMsgBlock::Assign(MDB_ALLOC, -1); });
    // A negative size is refused with a message of its own.
    EXPECT_EQ(mb, nullptr);
    EXPECT_NE(out.find("MwMsgBlock size<0  (-1)\n"), std::string::npos) << out;
}

TEST_F(MsgBlockTest, ZeroSizeGivesABlockWithoutBuffer) {
    MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 0);
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(mb->rd_ptr(), nullptr);
    EXPECT_EQ(mb->wr_ptr(), nullptr);
    EXPECT_EQ(mb->DataBlockSize(), 0);
    EXPECT_EQ(mb->Length(), 0);
    EXPECT_EQ(mb->GetDataBlock(), nullptr);
    // The accessors give null or 0 on such a block, so callers have to check before they use a
    // pointer.
    EXPECT_EQ(mb->GetParam(), nullptr);
    EXPECT_EQ(mb->GetMsgID(), 0);
    mb->Release();
}

TEST_F(MsgBlockTest, FixedKindIgnoresAGivenSize) {
    MwMsgBlock* mb = nullptr;
    std::string out =
        Captured([&] { mb = pool()->Assign(__func__, __LINE__, MDB_1024, 10, true); });
    ASSERT_NE(mb, nullptr);
    // The kind decides the buffer: the 10 is reported as a bad option, and the request still
    // succeeds with 1024 bytes.
    EXPECT_EQ(mb->DataBlockSize(), 1024);
    EXPECT_NE(out.find("MwMsgBlock Assign Bad option! type=1,size=10\n"), std::string::npos);
    mb->Release();
}

TEST_F(MsgBlockTest, ParamAreaPaddingAndReuse) {
    MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 0, false);
    ASSERT_NE(mb, nullptr);
    // The area is the size with its low two bits dropped, plus 4, so it is always larger than
    // asked: 3 gives 0 + 4, 4 gives 4 + 4, and 61 gives 60 + 4.
    const int32_t padded[][2] = {{0, 4}, {3, 4}, {4, 8}, {7, 8}, {8, 12}, {61, 64}};
    for (const auto& c : padded) {
        ASSERT_NE(mb->AllocParam(c[0], __func__, __LINE__), nullptr);
        EXPECT_EQ(mb->GetParamSize(), c[1]) << c[0];
    }
    uint8_t* area = static_cast<uint8_t*>(mb->AllocParam(4, __func__, __LINE__));
    // A request for 4 bytes has room for 8, so the whole text fits.
    memcpy(area, "abcdefgh", 8);
    // 5 pads to 8 just as 4 did, so the same area comes back with its contents kept. Old values
    // stay in it until the caller overwrites them.
    uint8_t* again = static_cast<uint8_t*>(mb->AllocParam(5, __func__, __LINE__));
    EXPECT_EQ(again, area);
    EXPECT_EQ(memcmp(again, "abcdefgh", 8), 0);
    EXPECT_EQ(mb->GetParam(), area);
    void* bigger = mb->AllocParam(40, __func__, __LINE__);
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(mb->GetParamSize(), 44);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bigger) % 8, 0u);  // any record fits
    mb->Release();
}

TEST_F(MsgBlockTest, ParamAreaIsBookedAsPaddedPlusFourAndHugeSizesAreRefused) {
    MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 0, false);
    ASSERT_NE(mb, nullptr);
    const uint32_t before = mw_alloc_outstanding(MW_ALLOC_DYNAMIC);
    ASSERT_NE(mb->AllocParam(40, __func__, __LINE__), nullptr);
    // 40 pads to 44, and 4 more bytes are booked with it, which makes 48.
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC) - before, 48u);
    // Both sizes round down to 2147483644, and the 4 bytes of padding would then pass the largest
    // 32-bit signed value.
    for (int32_t size : {INT32_MAX, INT32_MAX - 3}) {
        std::string out = Captured([&] { EXPECT_EQ(mb->AllocParam(size), nullptr) << size; });
        EXPECT_NE(out.find("AllocParam size too large"), std::string::npos) << out;
    }
    EXPECT_EQ(mb->GetParamSize(), 44);  // a refused request leaves the area as it was
    mb->Release();
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), before);
}

// A pooled area costs no heap and no booking, comes back when the block goes (whoever releases
// it), and a request the pool cannot serve still gets a heap area.
TEST_F(MsgBlockTest, PooledParamAreasComeFromThePoolAndGoBackOnRelease) {
    MwParamPool& params = pool()->ParamPool();
    // The free areas and the booked heap bytes are read together, since they tell which of the two
    // sources served a request.
    const uint32_t free_areas = params.FreeAreas();
    const uint32_t booked = mw_alloc_outstanding(MW_ALLOC_DYNAMIC);
    MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 0, false);
    ASSERT_NE(mb, nullptr);
    void* area = mb->AllocPooledParam(44, __func__, __LINE__);
    ASSERT_NE(area, nullptr);
    // 44 pads to 48, and so does the 45 asked for further down, which is why that request keeps
    // this area.
    EXPECT_EQ(mb->GetParamSize(), 48);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(area) % 8, 0u);
    EXPECT_EQ(params.FreeAreas(), free_areas - 1);
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), booked);
    // The same padded size is the same area; a heap request replaces it and gives it back.
    EXPECT_EQ(mb->AllocPooledParam(45, __func__, __LINE__), area);
    ASSERT_NE(mb->AllocParam(8, __func__, __LINE__), nullptr);
    EXPECT_EQ(params.FreeAreas(), free_areas);
    // 8 pads to 12, and with 4 more bytes the heap area is booked as 16.
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), booked + 16);
    ASSERT_NE(mb->AllocPooledParam(8, __func__, __LINE__), nullptr);  // same size: kept
    // The largest request that an area can serve, as padding always adds at least one byte. It
    // replaces the heap area, whose booking goes away.
    ASSERT_NE(mb->AllocPooledParam(MwParamPool::kAreaBytes - 1, __func__, __LINE__), nullptr);
    EXPECT_EQ(params.FreeAreas(), free_areas - 1);
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), booked);
    // Larger than an area: from the heap, booked.
    ASSERT_NE(mb->AllocPooledParam(MwParamPool::kAreaBytes, __func__, __LINE__), nullptr);
    EXPECT_EQ(params.FreeAreas(), free_areas);
    // A request of the full area size pads to 4 bytes more than an area holds, and the booking
    // adds another 4, hence the 8.
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), booked + MwParamPool::kAreaBytes + 8);
    mb->Release();
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), booked);
    // Every area taken, the next request goes to the heap; all come back with their blocks.
    std::vector<MwMsgBlock*> held;
    // The loop runs once more than there are free areas, so that the last request finds none left.
    for (uint32_t i = 0; i <= free_areas; i++) {
        MwMsgBlock* b = MwMsgBlock::Assign(MDB_ALLOC, 0, false);
        ASSERT_NE(b, nullptr);
        held.push_back(b);
        ASSERT_NE(b->AllocPooledParam(4, __func__, __LINE__), nullptr);
    }
    EXPECT_EQ(params.FreeAreas(), 0u);
    // Only that last request is booked: 4 pads to 8, plus 4 is 12.
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), booked + 12);
    // Released as a chain, as the slot buffers release theirs.
    for (size_t i = 1; i < held.size(); i++)
        held[i - 1]->SetCont(held[i]);
    // Releasing the head is enough to return the areas of every block linked behind it, pooled and
    // heap alike.
    held[0]->Release();
    EXPECT_EQ(params.FreeAreas(), free_areas);
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), booked);
}

TEST_F(MsgBlockTest, OffsetsStayInsideTheBuffer) {
    MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 100);  // 116 bytes
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(mb->wr_ptr(50), 0);
    EXPECT_EQ(mb->rd_ptr(2), 0);
    // A push beyond the head room changes nothing, so the length stays at 50 - 2 = 48.
    mb->rd_push(3);  // only 2 bytes of head room
    EXPECT_EQ(mb->Length(), 48);
    mb->rd_push(2);
    EXPECT_EQ(mb->Length(), 50);
    std::string out = Captured([&] {
        // The write offset is 50 and the read offset 0 here: 50 + 67 = 117 passes the end, 51
        // passes the write offset, and 50 - 51 falls before the start.
        EXPECT_EQ(mb->wr_ptr(67), -1);  // would pass 116
        EXPECT_EQ(mb->rd_ptr(51), -1);  // would pass the write offset
        EXPECT_EQ(mb->wr_ptr(-51), -1);
    });
    EXPECT_NE(out.find("refused"), std::string::npos);
    // The refused moves left both offsets where they were.
    EXPECT_EQ(mb->Length(), 50);
    // 50 + 66 = 116 lands exactly on the end of the buffer, which is still allowed.
    EXPECT_EQ(mb->wr_ptr(66), 0);
    EXPECT_EQ(mb->Length(), 116);
    mb->Release();
}

TEST_F(MsgBlockTest, MessageIdKeepsSixteenBitsAndSourceIsTopNibble) {
    MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 0);
    ASSERT_NE(mb, nullptr);
    mb->SetMsgID(0x6123);
    EXPECT_EQ(mb->GetSourceID(), 6);
    // The bits above the sixteenth are dropped first, so the source comes from 0x2345 and is 2,
    // not 1.
    mb->SetMsgID(0x12345);
    EXPECT_EQ(mb->GetMsgID(), 0x2345);
    EXPECT_EQ(mb->GetSourceID(), 2);
    mb->Release();
}

TEST_F(MsgBlockTest, ReleasingAChainHeadReleasesTheChainAndASecondReleaseIsReported) {
    const uint32_t before = pool()->FreeMsgBlocks();
    MwMsgBlock* a = MwMsgBlock::Assign(MDB_ALLOC, 10);
    MwMsgBlock* b = MwMsgBlock::Assign(MDB_ALLOC, 20);
    MwMsgBlock* c = MwMsgBlock::Assign(MDB_ALLOC, 0);
    a->SetLastCont(b);
    // Appends at the end of the chain, so c follows b, although the call is made on a. Appending
    // null changes nothing.
    a->SetLastCont(c);
    a->SetLastCont(nullptr);
    EXPECT_EQ(a->GetLastCont(), c);
    b->wr_ptr(5);
    a->wr_ptr(3);
    EXPECT_EQ(a->TotalLength(), 8);
    uint32_t size = 0, length = 0;
    a->TotalSizeAndLength(size, length);
    // 10 bytes give a buffer of 8 + 16 = 24 and 20 give 20 + 16 = 36; c has no buffer and adds 0.
    EXPECT_EQ(size, 24u + 36u);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(pool()->FreeMsgBlocks(), before - 3);
    a->Release();
    EXPECT_EQ(pool()->FreeMsgBlocks(), before);
    // b was never released by itself; it went back together with the head.
    EXPECT_FALSE(b->IsUesd());
    // A second release is only reported, and the free count further down shows that the block is
    // not given back twice.
    std::string out = Captured([&] { a->Release(); });
    EXPECT_EQ(out, " !! MsgBlock is Not Used\n");
    out = Captured([&] { pool()->Release(nullptr); });
    EXPECT_EQ(out, " !! MsgBlock is Null!\n");
    EXPECT_EQ(pool()->FreeMsgBlocks(), before);
}

TEST_F(MsgBlockTest, DuplicateSharesTheBufferByReferenceCount) {
    MwMsgBlock* src = MwMsgBlock::Assign(MDB_ALLOC, 32);
    src->wr_ptr(10);
    src->rd_ptr(2);
    src->SetMsgID(0x1234);
    src->AllocParam(8, __func__, __LINE__);
    MwMsgBlock* dup = src->Duplicate();
    ASSERT_NE(dup, nullptr);
    MwDataBlock* db = src->GetDataBlock();
    EXPECT_EQ(dup->GetDataBlock(), db);
    EXPECT_EQ(db->GetReferenceCount(), 2);
    EXPECT_EQ(dup->rd_ptr(), src->rd_ptr());
    // The copy takes over the source's offsets, 10 written less 2 read.
    EXPECT_EQ(dup->Length(), 8);
    // The message id and the parameter area are not copied; a receiver that needs them must be
    // given them separately.
    EXPECT_EQ(dup->GetMsgID(), 0);
    EXPECT_EQ(dup->GetParam(), nullptr);
    // Read while both blocks hold the buffer, so one more free descriptor is expected only after
    // the second release.
    const uint32_t allocFree = pool()->FreeDataBlocks(MDB_ALLOC);
    src->Release();
    EXPECT_EQ(db->GetReferenceCount(), 1);
    EXPECT_NE(dup->rd_ptr(), nullptr);
    EXPECT_EQ(pool()->FreeDataBlocks(MDB_ALLOC), allocFree);  // still held by the copy
    dup->Release();
    EXPECT_EQ(pool()->FreeDataBlocks(MDB_ALLOC), allocFree + 1);
}

TEST_F(MsgBlockTest, DuplicateOfABlockWithoutBufferHasNone) {
    MwMsgBlock* src = MwMsgBlock::Assign(MDB_ALLOC, 0);
    MwMsgBlock* dup = src->Duplicate();
    ASSERT_NE(dup, nullptr);
    // With no buffer there is no reference to share, and the copy still succeeds.
    EXPECT_EQ(dup->GetDataBlock(), nullptr);
    dup->Release();
    src->Release();
}

// The free counts follow every road a block is taken and given back by, a looped chain and its
// copy among them.
TEST_F(MsgBlockTest, FreeCountsAreBackAfterALoopedChainAndItsCopy) {
    const uint32_t blocks = pool()->FreeMsgBlocks();
    const uint32_t buffers = pool()->FreeDataBlocks(MDB_ALLOC);
    MwMsgBlock* a = MwMsgBlock::Assign(MDB_ALLOC, 8);
    MwMsgBlock* b = MwMsgBlock::Assign(MDB_ALLOC, 8);
    a->SetCont(b);
    // Closes the loop: copying and releasing must both stop after visiting each block once.
    b->SetCont(a);
    MwMsgBlock* dup = a->Duplicate();
    ASSERT_NE(dup, nullptr);
    // Two source blocks and their two copies are out, but only two buffers, because the copies
    // share them.
    EXPECT_EQ(pool()->FreeMsgBlocks(), blocks - 4);
    EXPECT_EQ(pool()->FreeDataBlocks(MDB_ALLOC), buffers - 2);
    dup->Release();
    EXPECT_EQ(pool()->FreeMsgBlocks(), blocks - 2);
    EXPECT_EQ(pool()->FreeDataBlocks(MDB_ALLOC), buffers - 2);  // still held by the source
    a->Release();
    // Releasing one block of the loop gives back both, each counted once.
    EXPECT_EQ(pool()->FreeMsgBlocks(), blocks);
    EXPECT_EQ(pool()->FreeDataBlocks(MDB_ALLOC), buffers);
    Captured([&] { b->Release(); });  // given back already: nothing counted twice
    EXPECT_EQ(pool()->FreeMsgBlocks(), blocks);
    EXPECT_EQ(pool()->FreeDataBlocks(MDB_ALLOC), buffers);
}

TEST_F(MsgBlockTest, DuplicateOfAChainIsReleasedApartFromItsSource) {
    MwMsgBlock* a = MwMsgBlock::Assign(MDB_ALLOC, 8);
    MwMsgBlock* b = MwMsgBlock::Assign(MDB_ALLOC, 8);
    a->SetCont(b);
    MwMsgBlock* dup = a->Duplicate();
    ASSERT_NE(dup, nullptr);
    ASSERT_NE(dup->GetCont(), nullptr);
    EXPECT_NE(dup->GetCont(), b);  // a chain of its own
    EXPECT_EQ(dup->GetCont()->GetDataBlock(), b->GetDataBlock());
    // Copying the head also adds a reference to the buffer of each block behind it.
    EXPECT_EQ(b->GetDataBlock()->GetReferenceCount(), 2);
    std::string out = Captured([&] {
        a->Release();
        dup->Release();
    });
    EXPECT_EQ(out, "");  // nothing released twice
}

TEST_F(MsgBlockTest, AFailedDuplicateIsCountedAndTakesNothing) {
    MwMsgBlock* a = MwMsgBlock::Assign(MDB_ALLOC, 8);
    MwMsgBlock* b = MwMsgBlock::Assign(MDB_ALLOC, 8);
    a->SetCont(b);
    std::vector<MwMsgBlock*> hog;
    // Takes blocks until none is left, without buffers, so the message blocks run out rather than
    // the descriptors; the capture swallows the failure line at the end.
    Captured([&] {
        for (MwMsgBlock* mb; (mb = MwMsgBlock::Assign(MDB_ALLOC, 0)) != nullptr;)
            hog.push_back(mb);
    });
    hog.back()->Release();  // room for the first copy of the chain only
    hog.pop_back();
    const uint16_t errors = MwDebug::Instance()->malloc_error_count;
    // The chain needs two blocks and one is free, so the second copy fails and the caller gets
    // null instead of a shortened chain.
    EXPECT_EQ(a->Duplicate(), nullptr);
    EXPECT_EQ(MwDebug::Instance()->malloc_error_count, errors + 1);
    EXPECT_EQ(pool()->FreeMsgBlocks(), 1u);  // the partial copy was given back
    // The reference taken for the first copy was dropped again.
    EXPECT_EQ(a->GetDataBlock()->GetReferenceCount(), 1);
    for (MwMsgBlock* mb : hog)
        mb->Release();
    a->Release();
}

TEST_F(MsgBlockTest, EveryMessageBlockTakenThenOneFreedRecovers) {
    const uint32_t start = pool()->FreeMsgBlocks();
    std::vector<MwMsgBlock*> held;
    for (;;) {
        MwMsgBlock* mb = nullptr;
        std::string out = Captured([&] { mb = MwMsgBlock::Assign(MDB_ALLOC, 0); });
        if (!mb) {
            EXPECT_EQ(out, "MwMsgBlock Assign fail type=4 size=0 dataBlock=0\n");
            break;
        }
        held.push_back(mb);
    }
    // Every block that was free at the start could be taken.
    EXPECT_EQ(held.size(), start);
    EXPECT_EQ(pool()->FreeMsgBlocks(), 0u);
    MwMsgBlock* freed = held[held.size() / 2];
    freed->Release();
    MwMsgBlock* again = MwMsgBlock::Assign(MDB_ALLOC, 0);
    // The only free block is found wherever it lies in the pool.
    EXPECT_EQ(again, freed);
    // The search goes on from the last winner: of two free blocks, the one after it comes first.
    MwMsgBlock* early = held[held.size() / 4];
    MwMsgBlock* late = held[3 * held.size() / 4];
    early->Release();
    late->Release();
    // The last block taken sits at the middle of the order; going on from there, the one at three
    // quarters comes first, and the one at a quarter only after the search wraps round.
    EXPECT_EQ(MwMsgBlock::Assign(MDB_ALLOC, 0), late);
    EXPECT_EQ(MwMsgBlock::Assign(MDB_ALLOC, 0), early);
    // The retaken blocks are the same pointers already in the list, so each is released once.
    for (MwMsgBlock* mb : held)
        mb->Release();
}

TEST_F(MsgBlockTest, EachDataPoolExhaustsWithoutTakingAMessageBlock) {
    for (int type : {MDB_128, MDB_1024, MDB_2048, MDB_4096, MDB_ALLOC}) {
        auto take = [type] {
            // The heap kind asks for 4 bytes, as a request for 0 would take no descriptor and the
            // loop would not end that way.
            return type == MDB_ALLOC ? MwMsgBlock::Assign(MDB_ALLOC, 4)
                                     : MwMsgBlock::Assign(__func__, __LINE__, type);
        };
        std::vector<MwMsgBlock*> held;
        while (pool()->FreeDataBlocks(type) > 0) {
            MwMsgBlock* mb = take();
            ASSERT_NE(mb, nullptr) << type;
            held.push_back(mb);
        }
        // Reaching the full number shows that no descriptor was still held when the loop began.
        EXPECT_EQ(held.size(), pool()->NumDataBlocks(type));
        const uint32_t freeBlocks = pool()->FreeMsgBlocks();
        MwMsgBlock* extra = nullptr;
        std::string out = Captured([&] { extra = take(); });
        EXPECT_EQ(extra, nullptr) << type;
        // A match at position 0 means the output starts with this text; the rest of the line is
        // not compared.
        EXPECT_EQ(out.rfind("MwDataBlock Assign Fail! type=" + std::to_string(type) + ",", 0), 0u)
            << out;
        // A request refused for want of a descriptor must not keep a message block, or failures
        // would slowly drain that pool too.
        EXPECT_EQ(pool()->FreeMsgBlocks(), freeBlocks);
        held.back()->Release();
        // One release makes room for one more request, and the new block takes the old one's place
        // in the list.
        held.back() = take();
        EXPECT_NE(held.back(), nullptr) << type;
        for (MwMsgBlock* mb : held)
            mb->Release();
    }
}

TEST_F(MsgBlockTest, ReportShowsEveryPoolFullAgain) {
    MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 0);
    mb->SetMsgID(0x2101);
    std::string held = Captured([] { MwMsgBlockPool::Instance()->ShowInfo(); });
    // A block in use is listed with its message id in hex.
    EXPECT_NE(held.find("mid=2101"), std::string::npos);
    mb->Release();
    std::string out = Captured([] { MwMsgBlockPool::Instance()->ShowInfo(); });
    char line[64];
    snprintf(line, sizeof(line), "\n  MSG_BLK_POOL    [%6u / %6u]\n",
             MwMsgBlockPool::NumMsgBlocks(), MwMsgBlockPool::NumMsgBlocks());
    // The report has to begin with this line, so text printed before it also fails the test.
    EXPECT_EQ(out.rfind(line, 0), 0u) << out;
    snprintf(line, sizeof(line), "  MDB_128_POOL    [%6u / %6u]\n", pool()->NumDataBlocks(MDB_128),
             pool()->NumDataBlocks(MDB_128));
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_NE(out.find("  MDB_EXTERN_POOL [   128 /    128]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  MDB_ALLOC_POOL  [  2048 /   2048]\n"), std::string::npos) << out;
}

}  // namespace
