// The slot checks of the scheduler over the compact slot number: once per slot, wait counts,
// the half-duplex rules and the wrap from 17999 to 0.
#include <gtest/gtest.h>

#include "mac_context.h"

namespace {

// (frame, subframe, slot) of a compact slot number.
struct Pos {
    int frame, subframe, slot;
};
Pos pos_of(int t) {
    return {t / 20, (t % 20) / 2, t % 2};
}

}  // namespace

class MacSlotCheckTest : public ::testing::Test {
protected:
    MacSlotCheckTest() : ctx(MAC_CTXT_TYPE_GW, &params) {}
    bool Dl(int t) {
        Pos p = pos_of(t);
        return ctx.IsDownlinkTransmittableSlot(&ctx, p.frame, p.subframe, p.slot);
    }
    bool Ul(int t) {
        Pos p = pos_of(t);
        return ctx.IsUplinkTransmittableSlot(&ctx, p.frame, p.subframe, p.slot);
    }
    MacLinkParams params;
    MacContext ctx;
};

TEST_F(MacSlotCheckTest, SlotIndex) {
    EXPECT_EQ(mac_slot_index(0, 0, 0), 0);
    EXPECT_EQ(mac_slot_index(899, 9, 1), 17999);
    EXPECT_EQ(mac_slot_index(3, 4, 1), 69);
}

TEST_F(MacSlotCheckTest, FullDuplexOncePerSlotAndWaitCount) {
    EXPECT_TRUE(Dl(100));
    EXPECT_EQ(ctx.master_common->dl_sched_time, 100);
    EXPECT_FALSE(Dl(100));  // already examined in this slot
    ctx.master_common->dl_wait_count = 2;
    EXPECT_FALSE(Dl(101));
    EXPECT_FALSE(Dl(102));
    EXPECT_TRUE(Dl(103));
    EXPECT_EQ(ctx.master_common->dl_wait_count, 0);
    ctx.master_common->dl_tx_time = 104;
    EXPECT_FALSE(Dl(104));
    ctx.master_common->isSuspend = 1;
    EXPECT_FALSE(Dl(105));
    EXPECT_FALSE(Ul(105));
}

TEST_F(MacSlotCheckTest, NoDelegateIsRefused) {
    EXPECT_FALSE(ctx.IsDownlinkTransmittableSlot(nullptr, 1, 0, 0));
    EXPECT_FALSE(ctx.IsUplinkTransmittableSlot(nullptr, 1, 0, 0));
    EXPECT_EQ(ctx.master_common->dl_sched_time, -1);
}

TEST_F(MacSlotCheckTest, HalfDuplexDownlinkRules) {
    params.device_duplex_mode = Half_Duplex;
    MacCommonContext& c = *ctx.master_common;
    const struct {
        int16_t dl_tx, ul_rx;
        uint8_t sr_present, sr_subframe, sr_slot, sr_period;
        uint8_t wait;
        int t;
        bool expect;
    } cases[] = {
        {-1, -1, 0, 0, 0, 0, 0, 50, true},     // nothing in the way
        {-1, -1, 0, 0, 0, 0, 1, 50, false},    // waiting
        {49, -1, 0, 0, 0, 0, 0, 50, false},    // slot right after the last downlink
        {17999, -1, 0, 0, 0, 0, 0, 0, false},  // the same across the wrap
        {17998, -1, 0, 0, 0, 0, 0, 1, true},   // two slots on
        {-1, 50, 0, 0, 0, 0, 0, 50, false},    // uplink reception in this slot
        {-1, -1, 1, 2, 1, 10, 0, 25, false},   // the delegate's SR slot (25 mod 20 = 5)
        {-1, -1, 1, 2, 1, 10, 0, 45, false},   // one SR period later
        {-1, -1, 1, 2, 1, 10, 0, 46, true},    // next slot
        {-1, -1, 1, 2, 1, 0, 0, 46, true},     // SR without a period: no SR slot
        {-1, -1, 0, 0, 0, 0, 0, 20, true},
    };
    for (const auto& k : cases) {
        c.dl_tx_time = k.dl_tx;
        c.ul_rx_time = k.ul_rx;
        c.dl_sched_time = -1;
        c.dl_wait_count = k.wait;
        ctx.master->ul_sr.isPresent = k.sr_present;
        ctx.master->ul_sr.subframe = k.sr_subframe;
        ctx.master->ul_sr.slot = k.sr_slot;
        ctx.master->ul_sr.sr_period = k.sr_period;
        EXPECT_EQ(Dl(k.t), k.expect) << "t=" << k.t << " dl_tx=" << k.dl_tx;
        EXPECT_EQ(c.dl_wait_count, k.wait ? k.wait - 1 : 0);
    }
}

TEST_F(MacSlotCheckTest, HalfDuplexUplinkRules) {
    params.device_duplex_mode = Half_Duplex;
    MacCommonContext& c = *ctx.master_common;
    c.ul_rx_time = 17999;
    EXPECT_FALSE(Ul(0));
    c.ul_sched_time = -1;
    EXPECT_TRUE(Ul(1));
    c.ul_rx_time = 7;
    EXPECT_FALSE(Ul(7));
    c.ul_wait_count = 1;
    EXPECT_FALSE(Ul(9));
    EXPECT_TRUE(Ul(10));
    // The uplink check has no SR test and ignores the last downlink.
    ctx.master->ul_sr = {1, 0, 0, 0, 0, 5, 1, 0, 0, 0, 10, 0};
    c.dl_tx_time = 10;
    EXPECT_TRUE(Ul(11));
}

TEST_F(MacSlotCheckTest, ChildUsesDelegatesSrResource) {
    params.device_duplex_mode = Half_Duplex;
    MacContext relay(MAC_CTXT_TYPE_GW, &params);
    MacContext child(MAC_CTXT_TYPE_GW_CHILD, &params);
    child.master_common = relay.master_common;
    relay.master->ul_sr.isPresent = 1;
    relay.master->ul_sr.subframe = 0;
    relay.master->ul_sr.slot = 1;
    relay.master->ul_sr.sr_period = 5;
    EXPECT_FALSE(child.IsDownlinkTransmittableSlot(&relay, 0, 5, 1));  // t = 11, 11 mod 10 = 1
    EXPECT_TRUE(child.IsDownlinkTransmittableSlot(&relay, 0, 6, 0));
    // The shared common part took the stamps.
    EXPECT_EQ(relay.master_common->dl_sched_time, 12);
    child.master_common = nullptr;  // the child never frees the relay's part
}
