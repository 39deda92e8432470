/*
 * Checks the conversions between a radio position and its packed tick count, its bit-field sample
 * form and its text, and the step to a neighbouring slot. The tick count is plain mixed-radix
 * arithmetic, while the sample form keeps separate bit fields. One test packs the position from
 * the shared PHY state and resets that state before and after.
 */
#include "radio_time.h"

#include <gtest/gtest.h>

#include "phy_global.h"

TEST(RadioTime, TickPackedFormRoundTrips) {
    struct Case {
        int32_t hour;
        RadioTime t;
        uint32_t packed;
    };
    // A slot has 2 intervals, a subframe 4, a frame 40, a hyperframe 36000 and an hour of four
    // hyperframes 144000. The last case adds 36000 + 234 * 40 + 5 * 4 + 1 = 45381.
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0}, 0},
        {0, {2, 899, 9, 1, 1}, 107999},
        {0, {3, 899, 9, 1, 1}, 143999},
        {1, {0, 0, 0, 0, 0}, 144000},
        {0, {1, 234, 5, 0, 1}, 36000 + 9360 + 20 + 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pack_tick_time(c.hour, c.t), c.packed);
        unpack_time_info_t u{};
        u.type = 0x5A;
        u.rsvd = 0xA5;
        GetUnPackTimeInfo(c.packed, &u);
        EXPECT_EQ(u.hour, c.hour);
        EXPECT_EQ(u.hf, c.t.hf);
        EXPECT_EQ(u.frame, c.t.frame);
        EXPECT_EQ(u.subframe, c.t.subframe);
        EXPECT_EQ(u.slot, c.t.slot);
        EXPECT_EQ(u.sel_int, c.t.sel);
        EXPECT_EQ(u.type, 0x5A);  // not written
        EXPECT_EQ(u.rsvd, 0xA5);
    }
}

TEST(RadioTime, CurrentPositionPacksFromTimeBaseState) {
    reset_phy_global();
    PhyGlobal& g = phy_global();
    g.g_hframe = 2;
    g.g_frame = 899;
    g.g_subfr = 9;
    g.g_slot = 1;
    g.g_int = 1;
    EXPECT_EQ(GetPackTimeInfo(), 107999u);
    // The argument moves the result on by that many intervals, here over the end of hyperframe 2.
    EXPECT_EQ(GetPackTimeInfo(1), 108000u);
    reset_phy_global();
}

TEST(RadioTime, SampleFormKeepsItsBitFields) {
    SampleTime t{2, 899, 9, 1999};
    uint32_t p = pack_sample_time(t);
    EXPECT_EQ(p, (2u << 30) | (899u << 20) | (9u << 16) | 1999u);
    SampleTime u = unpack_sample_time(p);
    EXPECT_EQ(u.hf, 2);
    EXPECT_EQ(u.frame, 899);
    EXPECT_EQ(u.subframe, 9);
    EXPECT_EQ(u.sample, 1999);
    // Only the low two bits of the hyperframe are kept.
    EXPECT_EQ(pack_sample_time(SampleTime{5, 0, 0, 0}), 1u << 30);
}

TEST(RadioTime, TextForm) {
    char buf[32];
    // Frame and subframe share the middle number: 234 and 5 print as 2345.
    EXPECT_STREQ(format_radio_time(buf, sizeof(buf), 1, 234, 5, 567), "1.2345.0567");
    EXPECT_STREQ(format_radio_time(buf, sizeof(buf), 0, 0, 0, 0), "0.0000.0000");
    EXPECT_STREQ(format_radio_time(buf, sizeof(buf), 3, 899, 9, 1999), "3.8999.1999");
    char small[5];
    // Text that doesn't fit is cut and still terminated: four characters and the zero.
    EXPECT_STREQ(format_radio_time(small, sizeof(small), 3, 899, 9, 1999), "3.89");
}

TEST(RadioTime, SlotSteppingWrapsFramesAndHyperframes) {
    struct Case {
        RadioTime from, prev, next;
    };
    // Stepping keeps the interval selector and carries from slot up to hyperframe, which wraps
    // between 3 and 0.
    const Case cases[] = {
        {{1, 10, 3, 0, 1}, {1, 10, 2, 1, 1}, {1, 10, 3, 1, 1}},
        {{1, 10, 3, 1, 0}, {1, 10, 3, 0, 0}, {1, 10, 4, 0, 0}},
        {{0, 0, 0, 0, 0}, {3, 899, 9, 1, 0}, {0, 0, 0, 1, 0}},
        {{2, 0, 0, 0, 1}, {1, 899, 9, 1, 1}, {2, 0, 0, 1, 1}},
        {{3, 899, 9, 1, 1}, {3, 899, 9, 0, 1}, {0, 0, 0, 0, 1}},
        {{1, 17, 9, 1, 0}, {1, 17, 9, 0, 0}, {1, 18, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(radio_time_prev_slot(c.from), c.prev);
        EXPECT_EQ(radio_time_next_slot(c.from), c.next);
    }
}
