/*
 * Checks MwDebug, a single shared object that keeps error, warning and debug records in bounded
 * lists, oldest first, and books their memory in the dynamic account. Records stay from one test
 * to the next, so tests compare with an earlier state, overfill a list or empty it first. The
 * output test also attaches fake radio time functions to get a predictable stamp.
 */
#include "mw_debug.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mw_alloc.h"
#include "mw_hooks.h"
#include "support/mw_output_capture.h"

namespace {
uint32_t fake_pack() {
    return 77;
}
// The packed value 77 comes back as the hour and the rest is fixed, which is what Show() prints
// below as 77.1 002.3.1.0.
void fake_unpack(uint32_t packed, MwUnpackTime* t) {
    t->hour = static_cast<int>(packed);
    t->hyperframe = 1;
    t->frame = 2;
    t->subframe = 3;
    t->slot = 1;
    t->interval = 0;
}
}  // namespace

TEST(MwDebug, ListsAreBoundedAndDropTheOldest) {
    MwDebug* d = MwDebug::Instance();
    for (int i = 0; i < 33; i++)
        d->ErrorInsert("f.cpp", i, ("c" + std::to_string(i)).c_str());
    const MwDebugDataQueue& q = d->ErrorQueue();
    EXPECT_EQ(q.cur_count, 32);
    EXPECT_EQ(q.max_count, 32);
    EXPECT_EQ(q.head->line, 1u);
    // The text was passed from a temporary string that is long gone, so the list must keep its own
    // copy.
    EXPECT_STREQ(q.head->comment, "c1");
    EXPECT_EQ(q.tail->line, 32u);
    d->WarningInsert("w.cpp", 5, nullptr);
    EXPECT_EQ(d->WarningQueue().tail->comment, nullptr);
}

// What the lists hold is exactly what they booked in the dynamic account, also once a full
// list drops its oldest record: the account less the lists stays where it was.
TEST(MwDebug, BookedIsWhatTheListsHoldOfTheDynamicAccount) {
    MwDebug* d = MwDebug::Instance();
    // An insert raises the account and the lists' holdings alike, and a dropped record lowers
    // both, so their difference must not move. Subtracting the holdings also makes the result
    // independent of records already present.
    auto rest = [&] {
        const MwAllocStat s = mw_alloc_stat(MW_ALLOC_DYNAMIC);
        const MwDebug::Booked b = d->Held();
        return std::make_pair(s.alloc_count - s.free_count - b.blocks,
                              s.alloc_size - s.free_size - b.bytes);
    };
    const auto before = rest();
    const MwDebug::Booked first = d->Held();
    // Forty rounds pass the limit of 32, so old records get dropped. Null and ever longer comments
    // make the sizes differ, which would expose a release booked with the wrong size.
    for (int i = 0; i < 40; i++) {
        d->ErrorInsert("e.cpp", i, i % 3 == 0 ? nullptr : std::string(i, 'e').c_str());
        d->DebugInsert("d.cpp", i, "RxErr");
        EXPECT_EQ(rest(), before) << i;
    }
    const MwDebug::Booked full = d->Held();
    // Growth needs room in the error or debug list at the start; once both are full, an insert
    // only replaces a record.
    EXPECT_GT(full.records, first.records);
    EXPECT_GT(full.bytes, first.bytes);
}

TEST(MwDebug, ConcurrentInsertsKeepTheListWhole) {
    MwDebug* d = MwDebug::Instance();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([d, t] {
            for (int i = 0; i < 500; i++)
                d->WarningInsert("t.cpp", t * 1000 + i, "x");
        });
    }
    for (auto& th : threads)
        th.join();
    // The list is walked only after all threads are joined. The counter, the number of linked
    // records and the tail must agree, which a torn insert or removal would break.
    const MwDebugDataQueue& q = d->WarningQueue();
    EXPECT_EQ(q.cur_count, 32);
    int n = 0;
    const MwDebugData* last = nullptr;
    for (const MwDebugData* r = q.head; r; r = r->next, n++)
        last = r;
    EXPECT_EQ(n, 32);
    EXPECT_EQ(last, q.tail);
}

TEST(MwDebug, ShowFormat) {
    mw_attach_radio_time(fake_pack, fake_unpack);
    MwDebug* d = MwDebug::Instance();
    // Show() prints the whole error list, so records from earlier tests have to go before the
    // exact comparison. The cast is needed because ErrorQueue() gives a read-only view.
    MwDebug::RemoveAll(const_cast<MwDebugDataQueue*>(&d->ErrorQueue()));
    d->ErrorInsert("mac.cpp", 143, "slot late");
    MwOutputCapture out;
    d->Show(MW_DEBUG_SHOW_ERROR);
    mw_attach_radio_time(nullptr, nullptr);
    EXPECT_EQ(
        out.Text(),
        "\n======================\n malloc_err   = 0\n time_error   = 0\n time_warning = "
        "0\n======================\n\n ==  MW_ERROR  ==\n[      77.1 002.3.1.0] mac.cpp:143 - "
        "slot late\n\n\n");
}

// What the lists hold is what they book in the dynamic account: the memory report less it is
// the same however many records errors and warnings left.
TEST(MwDebug, HeldIsWhatTheListsBook) {
    MwDebug* d = MwDebug::Instance();
    const MwDebug::Booked before = d->Held();
    const MwAllocStat a = mw_alloc_stat(MW_ALLOC_DYNAMIC);
    d->DebugInsert("d.cpp", 1, "twelve chars");
    d->DebugInsert("d.cpp", 2, nullptr);
    const MwDebug::Booked after = d->Held();
    const MwAllocStat b = mw_alloc_stat(MW_ALLOC_DYNAMIC);
    // A record with a comment takes two blocks, one for its text, and a record without takes one:
    // 2 records, 3 blocks. The debug list must have room for both, or older records would drop out
    // and change the difference.
    EXPECT_EQ(after.records - before.records, 2u);
    EXPECT_EQ(after.blocks - before.blocks, 3u);
    EXPECT_EQ((b.alloc_count - b.free_count) - (a.alloc_count - a.free_count),
              after.blocks - before.blocks);
    EXPECT_EQ((b.alloc_size - b.free_size) - (a.alloc_size - a.free_size),
              after.bytes - before.bytes);
    // A full list drops its oldest record with what it booked.
    for (int i = 0; i < MW_DEBUG_QUEUE_MAX; i++)
        d->DebugInsert("d.cpp", 3, "x");
    // By now the two records above have been pushed out as well, yet the balance measured from the
    // first snapshot must still match what the lists hold.
    const MwDebug::Booked full = d->Held();
    const MwAllocStat c = mw_alloc_stat(MW_ALLOC_DYNAMIC);
    EXPECT_EQ((c.alloc_count - c.free_count) - (a.alloc_count - a.free_count),
              full.blocks - before.blocks);
    EXPECT_EQ((c.alloc_size - c.free_size) - (a.alloc_size - a.free_size),
              full.bytes - before.bytes);
}
