/*
 * Checks three window predicates against one table, so each row shows how all of them treat the
 * same i2 between the edges i1 and i3. The rows cover a plain window, one whose lower edge lies
 * above its upper edge, and equal edges.
 */
#include "mw_seq_window.h"

#include <gtest/gtest.h>

// The flags are the expected answers for (i1, i3], (i1, i3) and [i1, i3), in that order, so a row
// with i2 on an edge separates the three tests.
struct WindowCase {
    uint32_t i1, i2, i3;
    bool small_equal, small, big_equal;
};

TEST(MwSeqWindow, TableOfCases) {
    const WindowCase cases[] = {
        // plain window (3, 10)
        {3, 3, 10, false, false, true},
        {3, 4, 10, true, true, true},
        {3, 10, 10, true, false, false},
        {3, 11, 10, false, false, false},
        {3, 2, 10, false, false, false},
        // wrapped window: lower edge above upper edge
        {1020, 2, 5, true, true, true},
        {1020, 1021, 5, true, true, true},
        {1020, 1020, 5, false, false, true},
        {1020, 5, 5, true, false, false},
        {1020, 6, 5, false, false, false},
        {0xFFFFFFF0u, 0xFFFFFFFFu, 3, true, true, true},
        {0xFFFFFFF0u, 0, 3, true, true, true},
        // equal edges: empty, except the upper edge for the (i1, i3] test
        {5, 5, 5, true, false, false},
        {5, 6, 5, false, false, false},
        {3, 7, 7, true, false, false},
    };
    for (const WindowCase& c : cases) {
        EXPECT_EQ(is_i1_big__i2__smallequal_i3(c.i1, c.i2, c.i3), c.small_equal)
            << c.i1 << " " << c.i2 << " " << c.i3;
        EXPECT_EQ(is_i1_big__i2__small_i3(c.i1, c.i2, c.i3), c.small)
            << c.i1 << " " << c.i2 << " " << c.i3;
        EXPECT_EQ(is_i1_bigequal__i2__small_i3(c.i1, c.i2, c.i3), c.big_equal)
            << c.i1 << " " << c.i2 << " " << c.i3;
    }
}
