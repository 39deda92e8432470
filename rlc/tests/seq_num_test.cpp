/*
 * Checks the wraparound comparisons and interval tests of RLC sequence numbers against hand-worked
 * tables and against plain modular arithmetic. The comparisons run in a space of 64, where two
 * values exactly 32 apart have no order, and the interval sweep in a space of 256. The tests share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "rlc_seq_num.h"

namespace {

struct Cmp {
    uint32_t a, b;
    bool less, greater;
};

// Space 64, half window 32 (the AM entity's k = 5).
TEST(RlcSeqNum, LessAndGreaterOverTheWholeModulus) {
    const Cmp cases[] = {
        {60, 3, true, false},   {3, 60, false, true}, {0, 32, false, false}, {32, 0, false, false},
        {0, 31, true, false},   {31, 0, false, true}, {0, 33, false, true},  {33, 0, true, false},
        {10, 10, false, false}, {63, 0, true, false},
    };
    // 60 is less than 3 because (3 - 60) mod 64 is 7, under the half window of 32; 0 is greater
    // than 33 because (0 - 33) mod 64 is 31.
    for (const Cmp& c : cases) {
        EXPECT_EQ(is_i1_less_than_i2(c.a, c.b, 5), c.less) << c.a << " < " << c.b;
        EXPECT_EQ(is_i1_greater_than_i2(c.a, c.b, 5), c.greater) << c.a << " > " << c.b;
        EXPECT_EQ(is_i1_less_or_equal_than_i2(c.a, c.b, 5), c.less || c.a == c.b);
        EXPECT_EQ(is_i1_greater_or_equal_than_i2(c.a, c.b, 5), c.greater || c.a == c.b);
    }
}

TEST(RlcSeqNum, EveryPairIsExactlyOneOfLessEqualGreaterUnlessHalfAway) {
    for (uint32_t a = 0; a < 64; a++) {
        for (uint32_t b = 0; b < 64; b++) {
            // Adds three truth values, so 1 means a single relation holds; at distance 32 neither
            // comparison may hold and the sum is 0.
            const int n = (a == b) + is_i1_less_than_i2(a, b, 5) + is_i1_greater_than_i2(a, b, 5);
            const bool half = ((a - b) & 63) == 32;
            EXPECT_EQ(n, half ? 0 : 1) << a << "," << b;
        }
    }
}

struct Between {
    uint32_t i1, i2, i3;
    bool strict, or_equal, big_eq_little, big_little_eq;
};

TEST(RlcSeqNum, BetweenTests) {
    // Ends that coincide, as in 7, 7, 7, leave the strict and both half-open intervals empty,
    // while the closed one still holds that value.
    const Between cases[] = {
        {60, 2, 5, true, true, true, true},
        {7, 7, 7, false, true, false, false},
        {2, 2, 5, false, true, true, false},
        {2, 5, 5, false, true, false, true},
        {2, 6, 5, false, false, false, false},
        {60, 61, 5, true, true, true, true},
        {60, 59, 5, false, false, false, false},
        {1, 3, 9, true, true, true, true},
        // A frame of -1 (a span not yet known) as the RRC's SPS spans pass it.
        {~0u, 3, ~0u, false, false, false, false},
        {~0u, ~0u, ~0u, false, true, false, false},
        {~0u, 0, 5, true, true, true, true},
        {5, ~0u, 1, true, true, true, true},
        {0, ~0u, 5, false, false, false, false},
    };
    for (const Between& c : cases) {
        EXPECT_EQ(is_i2_between_i1_and_i3(c.i1, c.i2, c.i3), c.strict) << c.i1 << c.i2 << c.i3;
        EXPECT_EQ(is_i2_between_or_equal_i1_and_i3(c.i1, c.i2, c.i3), c.or_equal);
        EXPECT_EQ(is_i1_big_equal_i2_little_i3(c.i1, c.i2, c.i3), c.big_eq_little);
        EXPECT_EQ(is_i1_big_i2_little_equal_i3(c.i1, c.i2, c.i3), c.big_little_eq);
    }
}

// The 8-bit half-open intervals match their modular definition for every value.
TEST(RlcSeqNum, HalfOpenIntervalsMatchModularForm) {
    for (uint32_t a = 0; a < 256; a += 17) {
        for (uint32_t b = 0; b < 256; b += 13) {
            for (uint32_t x = 0; x < 256; x++) {
                // Measured from a, the wrap disappears: with a 238, b 13 and x 5, dx is 23 and db
                // is 31, so x lies inside.
                const uint32_t dx = (x - a) & 0xFF;
                const uint32_t db = (b - a) & 0xFF;
                EXPECT_EQ(is_i1_big_equal_i2_little_i3(a, x, b), dx < db)
                    << a << " " << x << " " << b;
                EXPECT_EQ(is_i1_big_i2_little_equal_i3(a, x, b), dx >= 1 && dx <= db);
            }
        }
    }
}

TEST(RlcSeqNum, AmTransmitWindow) {
    // From 40 to 7 is 31 steps modulo 64 and passes; 8 to 40 and 40 to 8 are both 32 steps and
    // fail.
    EXPECT_TRUE(is_sn_within_am_tx_window_fl(1, 40, 7, __func__, __LINE__));
    EXPECT_FALSE(is_sn_within_am_tx_window_fl(1, 8, 40, __func__, __LINE__));
    EXPECT_FALSE(is_sn_within_am_tx_window_fl(1, 40, 8, __func__, __LINE__));
    EXPECT_TRUE(is_sn_within_am_tx_window_fl(1, 12, 12, __func__, __LINE__));
    EXPECT_TRUE(is_sn_within_am_tx_window_fl(1, 8, 39, __func__, __LINE__));
    // The fourth argument bounds the distance: 5 to 6 is one step and fits in 2, 5 to 7 is two and
    // does not.
    EXPECT_TRUE(is_sn_within_tx_window(3, 5, 6, 2, __func__, __LINE__));
    EXPECT_FALSE(is_sn_within_tx_window(3, 5, 7, 2, __func__, __LINE__));
}

}  // namespace
