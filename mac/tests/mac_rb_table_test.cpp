// The uplink RB table: the fixed random-access reservations survive clearing, and the first
// free run of uplink RBs.
#include <gtest/gtest.h>

#include "mac_rb_table.h"

// Exercises the RB table on its own: blocks are marked taken by writing 1 into ulRB or dlRB, and
// later calls are judged by what they leave there. GetRB_Info hands out a pointer into the table's
// own storage, so a mark made through it is what a later ClearRB_Info wipes. Indexes run subframe,
// slot, carrier.
TEST(MacRbTable, FreeRun) {
    const struct {
        uint8_t rb[4];
        int result, sptr, size;
    } cases[] = {
        {{0, 0, 0, 0}, 1, 0, 4}, {{0, 1, 0, 0}, 1, 0, 1}, {{1, 0, 0, 1}, 1, 1, 2},
        {{1, 1, 1, 0}, 1, 3, 1}, {{1, 1, 1, 1}, 0, 0, 0}, {{1, 0, 1, 0}, 1, 1, 1},
    };
    for (const auto& k : cases) {
        RB_Info info{};
        for (int i = 0; i < 4; i++) {
            info.ulRB[i] = k.rb[i];
        }
        // Starting both outputs at 7 shows that they are written even on failure: the full row
        // must bring them back to 0.
        int sptr = 7, size = 7;
        // The first run wins, not the longest: {0, 1, 0, 0} gives start 0 and size 1, although two
        // free blocks follow at 2.
        EXPECT_EQ(info.IsAvaliable_UL_RB(sptr, size), k.result);
        EXPECT_EQ(sptr, k.sptr);
        EXPECT_EQ(size, k.size);
    }
}

TEST(MacRbTable, FixedReservationsSurviveClearing) {
    MacRbTable table;
    table.ClearRB_Info(0, 0, 6);
    RB_Info* rb = table.GetRB_Info(0, 0, 0);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->ulRB[0], 1);
    EXPECT_EQ(rb->ulRB[1], 1);
    EXPECT_EQ(rb->dlRB[0], 1);
    EXPECT_EQ(rb->dlRB[1], 1);
    int sptr = 0, size = 0;
    EXPECT_EQ(rb->IsAvaliable_UL_RB(sptr, size), 1);
    EXPECT_EQ(sptr, 2);
    EXPECT_EQ(size, 2);

    // Slot 1 was not cleared here, so its reservation dates from construction; it covers uplink
    // blocks 0 and 1 but no downlink block 0.
    RB_Info* rb1 = table.GetRB_Info(0, 1, 0);
    EXPECT_EQ(rb1->ulRB[0] + rb1->ulRB[1], 2);
    EXPECT_EQ(rb1->dlRB[0], 0);
    RB_Info* other = table.GetRB_Info(0, 0, 1);
    EXPECT_EQ(other->ulRB[0], 0);
    EXPECT_EQ(table.GetRB_Info(1, 0, 0)->ulRB[0], 0);
}

TEST(MacRbTable, ClearOnlyActiveCarriers) {
    MacRbTable table;
    table.GetRB_Info(3, 1, 0)->ulRB[3] = 1;
    table.GetRB_Info(3, 1, 2)->ulRB[3] = 1;
    // The last argument is a count, not an index: 2 clears carriers 0 and 1 and leaves carrier 2
    // marked.
    table.ClearRB_Info(3, 1, 2);
    EXPECT_EQ(table.GetRB_Info(3, 1, 0)->ulRB[3], 0);
    EXPECT_EQ(table.GetRB_Info(3, 1, 2)->ulRB[3], 1);
    table.ClearRB_Info(3, 1, 99);  // more than there are: all six
    EXPECT_EQ(table.GetRB_Info(3, 1, 2)->ulRB[3], 0);
}

TEST(MacRbTable, OutOfRangeIndexes) {
    MacRbTable table;
    EXPECT_EQ(table.GetRB_Info(10, 0, 0), nullptr);
    EXPECT_EQ(table.GetRB_Info(0, 2, 0), nullptr);
    EXPECT_EQ(table.GetRB_Info(0, 0, 6), nullptr);
    EXPECT_EQ(table.GetRB_Info(-1, 0, 0), nullptr);
    table.ClearRB_Info(12, 0, 1);  // ignored
}
