// The SPS slot maps: reservation packing, busy tests, releases and slot groups.
#include <gtest/gtest.h>

#include "rrc_context.h"
#include "rrc_sps_slot_map.h"

namespace {

// Metering geometry: main SPS in subframes 5-9, relay SPS in subframes 8-9, one carrier,
// an SPS period of 30 frames.
class ResourceMapSlotMaps : public ::testing::Test {
protected:
    void SetUp() override {
        maps_.SetGeometry(5, 5, 8, 2, 1, 30);
        owner_.m_crnti = 0x40;
        owner_.m_equipmentId = 0x4000;
        dev_.m_crnti = 0x41;
    }
    GatewaySlotItem* reserve_main(int frame, int sf, int slot, uint8_t meter = 0) {
        GatewaySlotItem* it = maps_.get_mainlink_sps_item(frame % 30, sf, slot, 0);
        maps_.SetGatewaySlotItem(it, owner_, 0x77, meter, dev_, nullptr, frame, sf - 5, 5, slot, 0,
                                 0);
        return it;
    }

    GatewaySpsSlotMaps maps_;
    RrcContext owner_, dev_;
};

TEST_F(ResourceMapSlotMaps, ReservationPacksItsPositionAndBusiesItsDevice) {
    GatewaySlotItem* it = reserve_main(35, 7, 1);
    EXPECT_EQ(5, it->m_sps_frame);
    EXPECT_EQ(35, it->m_sfn);
    EXPECT_EQ((7 << 4) | (1 << 3) | 0, it->m_sum_sf_slot_car);
    EXPECT_EQ(1, maps_.is_mainSpsSlot_allocated_to_device(0x41, 5, 7, 1, SPS_ANY_CARRIER, 0, 0));
    EXPECT_EQ(0, maps_.is_mainSpsSlot_allocated_to_device(0x40, 5, 7, 1, 0, 1, 0));
    it->m_bTemporary = 1;  // a trial reservation does not busy the device
    EXPECT_EQ(0, maps_.is_mainSpsSlot_allocated_to_device(0x41, 5, 7, 1, 0, 1, 0));
    // Outside the five readable subframes the slot counts as taken.
    EXPECT_EQ(1, maps_.is_mainSpsSlot_allocated_to_device(0x41, 5, 10, 0, 0, 0, 0));
}

TEST_F(ResourceMapSlotMaps, RelayBusyTestNamesSenderAndReceiver) {
    RrcContext rx;
    rx.m_crnti = 0x50;
    GatewaySlotItem* it = maps_.get_relayink_sps_item(3, 8, 0, 0);
    maps_.SetGatewaySlotItem(it, owner_, 0x77, 0, dev_, &rx, 3, 0, 8, 0, 0, 0);
    EXPECT_EQ(0x50, it->m_parent_dev_rnti);
    EXPECT_EQ(1, maps_.is_relaySpsSlot_allocated_to_device(0x50, 0xFFFF, 3, 8, 0, 6, 1));
    EXPECT_EQ(1, maps_.is_relaySpsSlot_allocated_to_device(0x99, 0x41, 3, 8, 0, 6, 0));
    EXPECT_EQ(0, maps_.is_relaySpsSlot_allocated_to_device(0x99, 0xFFFF, 3, 8, 0, 6, 0));
    EXPECT_EQ(1, maps_.is_relaySpsSlot_allocated_to_device(0x99, 0xFFFF, 3, 10, 0, 6, 0));
}

TEST_F(ResourceMapSlotMaps, ReleasesByRntiKeepForReAttachOrZero) {
    GatewaySlotItem* a = reserve_main(0, 5, 0);
    GatewaySlotItem* r = maps_.get_relayink_sps_item(29, 9, 1, 0);
    maps_.SetGatewaySlotItem(r, owner_, 0x77, 0, dev_, nullptr, 29, 1, 8, 1, 0, 0);
    maps_.release_sps_resource__with_rnti(0x40, 1);
    EXPECT_EQ(1, a->m_used);
    EXPECT_EQ(1, a->m_re_attach_flag);
    EXPECT_EQ(1, r->m_re_attach_flag);
    // Kept items belong to no live device: a release by the C-RNTI (another device's by now)
    // passes them by; the re-attachment release of the equipment takes them.
    maps_.release_sps_resource__with_rnti(0x40, 0);
    EXPECT_EQ(1, a->m_used);
    EXPECT_EQ(1, r->m_used);
    maps_.release_re_attach_sps_resource__with_equip_id(0x4000);
    EXPECT_EQ(0, a->m_used);
    EXPECT_EQ(0, r->m_used);
    reserve_main(0, 5, 0);
    maps_.release_sps_resource__with_rnti(0x40, 0);
    EXPECT_EQ(0, a->m_used);
    reserve_main(1, 6, 1);
    maps_.release_sps_resource__with_equip_id(0x4000);
    EXPECT_EQ(0, maps_.get_mainlink_sps_item(1, 6, 1, 0)->m_used);
}

// Consecutive slots of one meter form one group; a meter needing a 19th group is refused
// and the count stays at 18.
TEST_F(ResourceMapSlotMaps, SlotGroupsStopAtEighteen) {
    int groups = 0;
    EXPECT_EQ(0, maps_.increase_num_of_slot_group(*reserve_main(0, 5, 0), &groups));
    EXPECT_EQ(0, maps_.increase_num_of_slot_group(*reserve_main(0, 5, 1), &groups));
    EXPECT_EQ(0, maps_.increase_num_of_slot_group(*reserve_main(0, 6, 0), &groups));
    EXPECT_EQ(1, groups);
    // Another meter of the same device after it starts a group.
    EXPECT_EQ(0, maps_.increase_num_of_slot_group(*reserve_main(0, 6, 1, 1), &groups));
    EXPECT_EQ(2, groups);
    for (int f = 1; f <= 16; ++f)
        ASSERT_EQ(0, maps_.increase_num_of_slot_group(*reserve_main(f, 7, 0), &groups));
    EXPECT_EQ(18, groups);
    EXPECT_EQ(-1, maps_.increase_num_of_slot_group(*reserve_main(20, 7, 0), &groups));
    EXPECT_EQ(18, groups);
}

// Operating mode 0 has no relay RACH interval: no frame is a RACH frame and nothing divides
// by it.
TEST_F(ResourceMapSlotMaps, RelayRachFramesAndTheSyncSlot) {
    EXPECT_EQ(0, maps_.is_relaylink_rach_frame(0, 0));
    maps_.SetRelayRachInterval(3);
    EXPECT_EQ(1, maps_.is_relaylink_rach_frame(0, 0));
    EXPECT_EQ(1, maps_.is_relaylink_rach_frame(7, 1));
    EXPECT_EQ(0, maps_.is_relaylink_rach_frame(7, 0));
    EXPECT_EQ(1, maps_.is_relaylink_sync_slot(4, 5, 1));
    EXPECT_EQ(0, maps_.is_relaylink_sync_slot(5, 5, 0));
    EXPECT_EQ(0, maps_.is_relaylink_sync_slot(4, 6, 0));
}

}  // namespace

namespace {

TEST_F(ResourceMapSlotMaps, TheReAttachmentReleaseTakesOnlyKeptItems) {
    GatewaySlotItem* live = reserve_main(2, 5, 0);
    GatewaySlotItem* kept = reserve_main(2, 5, 1, 1);
    kept->m_re_attach_flag = 1;
    maps_.release_re_attach_sps_resource__with_equip_id(0x4000);
    EXPECT_EQ(0, kept->m_used);
    EXPECT_EQ(1, live->m_used);
}

}  // namespace
