// Relay-link carriers: lending once, taking back, and the window across the hyperframe wrap.
#include <gtest/gtest.h>

#include "relay_link_resource.h"

namespace {

TEST(ResourceMapCarriers, LendsEachValidCarrierOnceAndTakesItBack) {
    RelayLinkResource r;
    r.init_rlr(2);
    EXPECT_EQ(2, r.remained_car_num());
    uint32_t seq = 0;
    // init_rlr(2) makes carriers 0 and 1 valid, so index 2 is refused.
    EXPECT_FALSE(r.alloc_rlr(0x10, 0x100, 2, 0, 5, 68, &seq));  // not valid
    EXPECT_TRUE(r.alloc_rlr(0x10, 0x100, 0, 0, 5, 68, &seq));
    // The refused call used up no sequence number; the same holds for the refusal before the
    // second lending, which gets 2.
    EXPECT_EQ(1u, seq);
    EXPECT_FALSE(r.alloc_rlr(0x11, 0x101, 0, 0, 5, 68, &seq));  // already lent
    EXPECT_EQ(0x10, r.m_rlr_car[0].m_rnti);
    EXPECT_TRUE(r.alloc_rlr(0x11, 0x101, 1, 0, 5, 20, &seq));
    EXPECT_EQ(2u, seq);
    EXPECT_EQ(0, r.remained_car_num());
    EXPECT_TRUE(r.is_exist_rlr(0x10));
    // Returns the sequence number the carrier was lent under, here 1. Freeing it again finds
    // nothing lent and returns 0xFFFFFFFF.
    EXPECT_EQ(1u, r.free_rlr(0x10, 0, 30));
    EXPECT_FALSE(r.is_exist_rlr(0x10));
    // Taking a carrier back ends the lending but keeps the carrier valid, so it can be lent again.
    EXPECT_TRUE(r.m_rlr_car[0].m_valid);
    EXPECT_EQ(0xFFFFFFFFu, r.free_rlr(0x10, 0, 30));
    r.free_rlr_with_equip_id(0x101);
    EXPECT_EQ(2, r.remained_car_num());
}

TEST(ResourceMapCarriers, DeviceRoleKeepsTheFirstCommandOfALentCarrier) {
    RelayLinkResource r;
    r.init_rlr(1);
    r.cmd_rlr(0x20, 0, 1, 10, 20, 0x200, 7);
    // Carrier 0 is already held by 0x20, so this command must change neither the RNTI nor the
    // sequence number 7.
    r.cmd_rlr(0x21, 0, 1, 10, 20, 0x201, 8);
    r.cmd_rlr(0x22, 6, 1, 10, 20, 0x202, 9);  // no such carrier
    EXPECT_EQ(0x20, r.m_rlr_car[0].m_rnti);
    EXPECT_EQ(7u, r.m_rlr_car[0].m_alloc_seq);
    r.clear();
    EXPECT_EQ(1, r.remained_car_num());
}

// Windows are checked modulo four hyperframes: one across the wrap keeps its carrier until
// its last frame has gone.
TEST(ResourceMapCarriers, WindowIsKeptToItsLastFrameAcrossTheHyperframeWrap) {
    struct Case {
        uint16_t hfn, sfn, num;
        uint8_t now_hfn;
        uint16_t now_sfn;
        bool kept;
    };
    // A hyperframe has 900 frames. A window of 68 from 3.890 uses ten frames of hyperframe 3 and
    // 58 of the next, so its last frame is 0.57 and at 0.58 the carrier is released.
    const Case cases[] = {
        {0, 100, 20, 0, 100, true}, {0, 100, 20, 0, 119, true}, {0, 100, 20, 0, 120, false},
        {0, 100, 20, 0, 99, false}, {3, 890, 68, 3, 899, true}, {3, 890, 68, 0, 57, true},
        {3, 890, 68, 0, 58, false}, {3, 900, 20, 0, 0, true},   {3, 900, 20, 0, 19, true},
        {3, 900, 20, 0, 20, false}, {1, 5, 900, 3, 0, true},
    };
    for (const Case& c : cases) {
        // A new map for each case, so no lending carries over.
        RelayLinkResource r;
        r.init_rlr(1);
        uint32_t seq = 0;
        ASSERT_TRUE(r.alloc_rlr(1, 1, 0, c.hfn, c.sfn, c.num, &seq));
        r.check_rlr_release(c.now_hfn, c.now_sfn);
        EXPECT_EQ(c.kept, r.is_exist_rlr(1)) << c.hfn << "." << c.sfn << "+" << c.num << " at "
                                             << int(c.now_hfn) << "." << c.now_sfn;
    }
}

}  // namespace
