// The resource map's SPS slot searches on both links and the frame window of a relay-link
// carrier.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gateway_system_db.h"
#include "metering_geometry.h"
#include "mw_init.h"
#include "mw_print.h"
#include "rrc_context.h"
#include "rrc_print.h"
#include "rrc_resource_map.h"

namespace {

int item_sf(const GatewaySlotItem* it) {
    return (it->m_sum_sf_slot_car >> 4) & 0xF;
}
int item_slot(const GatewaySlotItem* it) {
    return (it->m_sum_sf_slot_car >> 3) & 1;
}

// Metering mode: main SPS in subframes 5-9 (relay control 5-7), relay SPS in 8-9, op_mode 1
// (relay RACH every 6 frames), an SPS period of 900 frames. gw (0x10, tier 0) relays dev
// (0x11, tier 1).
class ResourceMapSpsSearch : public ::testing::Test {
protected:
    void SetUp() override {
        MwInit::Instance();
        rrc_register_print_mask();
        MwPrintMask::SetPrintMask(RRC_PRINT_BLK, "ABN", 1);
        saved_ = gatewaySystemDB;
        set_metering_geometry(gatewaySystemDB, 1);
        layout(1);
        top_.m_crnti = 0x10;
        top_.m_equipmentId = 0x1010;
        dev_.m_crnti = 0x11;
        dev_.m_equipmentId = 0x1111;
        dev_.m_tier_depth = 1;
        dev_.m_relay_parent_ctxt = &top_;
    }
    void TearDown() override { gatewaySystemDB = saved_; }
    void layout(int carriers, int period = 900) {
        gatewaySystemDB.m_num_ch = static_cast<uint8_t>(carriers);
        map_.m_rmap_mode = 0;
        map_.SetPeriods(3, 1);
        map_.SetSpsPeriod(period);
        testing::internal::CaptureStdout();
        ASSERT_EQ(map_.Init(1), 0);
        testing::internal::GetCapturedStdout();
    }
    GatewaySlotItem* main(int fr, int sf, int slot, uint8_t car, uint8_t trial = 0,
                          const RrcContext* tier0 = nullptr) {
        return map_.alloc_mainlink_sps_item(0, top_, fr, sf, slot, car, 0x77, 0,
                                            tier0 != nullptr ? *tier0 : top_, trial);
    }
    GatewaySlotItem* relay(int fr, int sf, int slot, uint8_t car, uint8_t trial = 0) {
        return map_.alloc_relaylink_sps_item(dev_, fr, sf, slot, car, 0x77, nullptr, 0, dev_, top_,
                                             trial);
    }
    static void expect_at_line(const GatewaySlotItem* it, int fr, int sf, int slot, int line) {
        SCOPED_TRACE(line);
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(it->m_sfn, fr);
        EXPECT_EQ(item_sf(it), sf);
        EXPECT_EQ(item_slot(it), slot);
    }
#define expect_at(...) expect_at_line(__VA_ARGS__, __LINE__)

    GatewaySystemDB saved_;
    GatewayResourceMap map_;
    RrcContext top_, dev_;
};

TEST_F(ResourceMapSpsSearch, MainSkipsSyncRachAndALoneSlotOne) {
    // Frame 0 is even and a relay RACH frame: subframe 5 is the synchronisation slot and 5-7
    // are RACH positions; the first free slot is the relay subframe 8.
    expect_at(main(0, 5, 0, 0), 0, 8, 0);
    // Slot 1 of a relay control subframe whose slot 0 is not the device's: the next subframe.
    expect_at(main(1, 5, 1, 0), 1, 6, 0);
    // Slot 1 after the device's slot 0 is skipped where a relay CQI entity sits.
    ASSERT_TRUE(map_.is_relay_cqi_resource(7, 5, 1, 0));
    expect_at(main(7, 5, 0, 0), 7, 5, 0);
    const GatewaySlotItem* after = main(7, 5, 1, 0);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(item_sf(after) * 2 + item_slot(after), 5 * 2 + 1);
    // The item keeps the whole position and its owners.
    GatewaySlotItem* it = main(3, 5, 0, 0);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->m_dev_rnti, 0x10);
    EXPECT_EQ(it->m_parent_dev_rnti, 0);
    EXPECT_EQ(it->m_equip_id, 0x1010u);
    EXPECT_EQ(it->m_sps_frame, 3);
}

TEST_F(ResourceMapSpsSearch, MainAvoidsRelayCqiAndTheDevicesOtherSlots) {
    layout(2);
    // Find a relay control position whose slot 1 holds a relay CQI entity.
    int fr = -1, sf = -1;
    for (int f = 1; f < 60 && fr < 0; f += 2)
        for (int s = 5; s < 8 && fr < 0; ++s)
            if (map_.is_relay_cqi_resource(f, s, 1, 0) && f % 6 != 0) {
                fr = f;
                sf = s;
            }
    ASSERT_GE(fr, 0);
    expect_at(main(fr, sf, 0, 0), fr, sf, 0);
    const GatewaySlotItem* next = main(fr, sf, 1, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->m_sfn == fr && item_sf(next) == sf && item_slot(next) == 1);

    // The device already sends in frame 41 subframe 8 slot 0 on carrier 1: carrier 0 skips it.
    expect_at(main(41, 8, 0, 1), 41, 8, 0);
    expect_at(main(41, 8, 0, 0), 41, 8, 1);
    // A trial reservation takes its item but does not busy the device elsewhere.
    expect_at(main(43, 8, 0, 1, 1), 43, 8, 0);
    expect_at(main(43, 8, 0, 0, 1), 43, 8, 0);
    map_.init_mainlink_sps_item__with_temporary();
    EXPECT_EQ(map_.get_mainlink_sps_item(43, 8, 0, 0)->m_used, 0);
    EXPECT_EQ(map_.get_mainlink_sps_item(41, 8, 1, 0)->m_used, 1);
    // Receiving on the relay link busies the tier-0 device on the main link.
    expect_at(relay(45, 8, 0, 1), 45, 8, 0);
    expect_at(main(45, 8, 0, 0), 45, 8, 1);
}

TEST_F(ResourceMapSpsSearch, MainGivesUpAfterOnePeriodAndOutsideTheCarriers) {
    layout(1, 30);
    for (int f = 0; f < 30; ++f)
        for (int sf = 5; sf < 10; ++sf)
            for (int s = 0; s < 2; ++s)
                map_.get_mainlink_sps_item(f, sf, s, 0)->m_used = 1;
    testing::internal::CaptureStdout();
    const GatewaySlotItem* full = main(7, 5, 0, 0);
    const GatewaySlotItem* no_carrier = main(7, 5, 0, 3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(full, nullptr);
    EXPECT_EQ(no_carrier, nullptr);
}

TEST_F(ResourceMapSpsSearch, RelaySlotOneFollowsItsSlotZeroAndNoDeviceDoublesUp) {
    layout(2);
    // The receiving tier-0 device sends on the main link in frame 11 subframe 8 slot 0.
    expect_at(main(11, 8, 0, 0), 11, 8, 0);
    // Busy receiver, then a slot 1 without the sender's slot 0: subframe 9.
    GatewaySlotItem* it = relay(11, 8, 0, 0);
    expect_at(it, 11, 9, 0);
    EXPECT_EQ(it->m_dev_rnti, 0x11);
    EXPECT_EQ(it->m_parent_dev_rnti, 0x10);
    expect_at(relay(11, 9, 1, 0), 11, 9, 1);
    // Neither device sends or receives twice in one slot, whatever the carrier.
    expect_at(relay(11, 8, 1, 1), 12, 8, 0);
    expect_at(relay(12, 8, 0, 0), 12, 9, 0);
    EXPECT_EQ(map_.is_relaySpsSlot_allocated_to_anydevice(12, 9, 0, SPS_ANY_CARRIER, 0), 1);
    EXPECT_EQ(map_.is_relaySpsSlot_allocated_to_anydevice(13, 9, 1, SPS_ANY_CARRIER, 0), 0);
    // Trials go, kept ones stay.
    relay(20, 8, 0, 0, 1);
    map_.init_relaylink_sps_item__with_temporary();
    EXPECT_EQ(map_.get_relayink_sps_item(20, 8, 0, 0)->m_used, 0);
    EXPECT_EQ(map_.get_relayink_sps_item(12, 8, 0, 1)->m_used, 1);
}

// The frames a window of tier depth `tiers` takes from frame `from` on, counted independently:
// tier-0 frames avoid relay RACH frames of parity 0 and the frames in `main_taken`, deeper
// tiers the RACH frames of their parity.
int reference_window(int from, int depth, const std::set<int>& main_taken) {
    std::vector<std::pair<int, int>> phases = {{0, 20}};
    if (depth >= 2) {
        phases.push_back({0, 4});
        for (int t = 1; t <= depth - 1; ++t) {
            if (t >= 2)
                phases.push_back({t, 4});
            phases.push_back({t, 20});
        }
        for (int t = depth - 2; t >= 1; --t) {
            phases.push_back({t, 4});
            phases.push_back({t, 20});
        }
        phases.push_back({0, 4});
        phases.push_back({0, 20});
    }
    int f = from;
    int last = -1;
    for (const auto& [tier, count] : phases)
        for (int k = 0; k < count; ++f) {
            const bool rach = f % 6 == (tier & 1);
            if (rach || (tier == 0 && main_taken.count(f % 900)))
                continue;
            last = f;
            ++k;
        }
    return last - from + 1;
}

TEST_F(ResourceMapSpsSearch, RelayWindowOfTierOneAndTwoTakesTheirFramesPlusSkips) {
    top_.AddChildCtxt(&dev_);
    // The tier-0 device sends in a relay control subframe of frame 105: that frame is skipped.
    expect_at(main(105, 6, 0, 0), 105, 6, 0);
    int8_t car = -2;
    uint16_t hfn = 0, start = 0, num = 0;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(map_.alloc_rlr_sfn(dev_, 0, 2, 99, &car, &hfn, &start, &num));
    EXPECT_EQ(car, 0);
    EXPECT_EQ(hfn, 2);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(num, reference_window(100, 1, {105}));
    EXPECT_GT(num, 20);
    EXPECT_LT(num, 30);

    // Tier 2: 20 + 4 + 20 + 4 + 20 frames plus skips, across the hyperframe's end.
    RrcContext deep;
    deep.m_crnti = 0x12;
    deep.m_tier_depth = 2;
    deep.m_relay_parent_ctxt = &dev_;
    ASSERT_TRUE(map_.alloc_rlr_sfn(deep, 0, 3, 899, &car, &hfn, &start, &num));
    EXPECT_EQ(start, 900);
    EXPECT_EQ(num, reference_window(900, 2, {105}));
    EXPECT_GE(num, 68);
    EXPECT_LT(num, 68 + 30);

    // A tier-0 device has no window; with every carrier lent none is free.
    EXPECT_FALSE(map_.alloc_rlr_sfn(top_, 0, 0, 0, &car, &hfn, &start, &num));
    uint32_t seq = 0;
    ASSERT_TRUE(map_.m_rrcRLR.alloc_rlr(0x11, 0x1111, 0, 0, 1, 20, &seq));
    EXPECT_FALSE(map_.alloc_rlr_sfn(dev_, 0, 0, 0, &car, &hfn, &start, &num));
    EXPECT_EQ(car, -1);
    testing::internal::GetCapturedStdout();
    top_.DeleteChildCtxt(&dev_);
}

}  // namespace
