// The resource map's SR and CQI entities: layouts, hand-out order, take-back and searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "gateway_system_db.h"
#include "rrc_code_tables.h"
#include "rrc_context.h"
#include "rrc_resource_map.h"

namespace {

// Sets the system configuration a layout reads and puts it back afterwards.
class ResourceMapTest : public ::testing::Test {
protected:
    // The whole global structure is copied because iot(), metering() and single tests write into
    // it in place. Without the copy, a band or duplex mode set in one test would still be there in
    // the next.
    void SetUp() override { saved_ = gatewaySystemDB; }
    // gtest also runs TearDown when a failed ASSERT ends the test body early, so the global is
    // restored then too.
    void TearDown() override { gatewaySystemDB = saved_; }

    // IoT mode: the whole frame is main link.
    void iot(int carriers = 1) {
        // Call this before Init, which lays the entities out from these values. The duplex mode
        // isn't set here, so a test that depends on it sets it afterwards.
        GatewaySystemDB& db = gatewaySystemDB;
        db.m_rf_band = 380;
        db.m_num_ch = static_cast<uint8_t>(carriers);
        db.m_service_mode = 1;
        db.m_main_sps_offset = 10;
        db.m_relay_sps_offset = 10;
        // This reaches only the fixture's own map. A test that builds another GatewayResourceMap
        // has to set the mode on it itself, as the FDD sweep does.
        map_.m_rmap_mode = 1;
    }
    // Metering mode: subframes 5 to 7 are the relay control region.
    void metering(int carriers = 1) {
        // Must come first: iot() writes both offsets, the service mode and the map mode, so
        // calling it later would undo the metering values below.
        iot(carriers);
        GatewaySystemDB& db = gatewaySystemDB;
        db.m_service_mode = 0;
        db.m_main_sps_offset = 5;
        db.m_relay_sps_offset = 8;
        map_.m_rmap_mode = 0;
    }
    // Counts placements, not owners: an entity counts as soon as the layout has put it somewhere,
    // whether or not a device holds it. The scan covers the whole array, including the unplaced
    // padding at its end.
    int placed_sr() const {
        return static_cast<int>(std::count_if(std::begin(map_.m_srEntity),
                                              std::end(map_.m_srEntity),
                                              [](const SrResource& e) { return e.m_initSet; }));
    }
    // A negative frame counts the placed entities of all frames together.
    int placed_cqi(int frame = -1) const {
        return static_cast<int>(
            std::count_if(std::begin(map_.m_cqiEntity), std::end(map_.m_cqiEntity),
                          [frame](const CqiResource& e) {
                              return e.m_initSet && (frame < 0 || e.m_frame == frame);
                          }));
    }

    GatewaySystemDB saved_;
    GatewayResourceMap map_;
};

TEST_F(ResourceMapTest, LayoutDefaultsServe24DevicesInIotMode) {
    iot();
    map_.SetPeriods(1, 1);  // SR every 2 subframes, CQI every 2 frames
    ASSERT_EQ(0, map_.Init(1));
    EXPECT_EQ(1, placed_sr());
    EXPECT_EQ(0, map_.m_srEntity[0].m_sf);
    EXPECT_EQ(0, map_.m_srEntity[0].m_slot);
    // Ten subframes of two slots give 20 positions, and the SR takes slot 0 of the five even
    // subframes, which leaves 15. The second frame gets only 9, because the layout stops at 24
    // devices: one SR entity has 24 shifts, fewer than the 2 * 15 = 30 CQI positions.
    EXPECT_EQ(15, placed_cqi(0));
    EXPECT_EQ(9, placed_cqi(1));
    EXPECT_EQ(24u, map_.m_maxDevNum);
    EXPECT_EQ(15, map_.m_cqi_num_per_frame);
    // The SR repeats every 2 subframes: no CQI entity in slot 0 of an even subframe.
    for (const CqiResource& e : map_.m_cqiEntity)
        if (e.m_initSet) {
            EXPECT_FALSE(e.m_slot == 0 && e.m_sf % 2 == 0) << int(e.m_sf);
        }
}

// The FDD layouts of options 2 and 3 place nothing and serve nobody; an unknown option neither.
TEST_F(ResourceMapTest, OtherFddOptionsPlaceNothing) {
    for (int option : {2, 3, 4}) {
        SCOPED_TRACE(option);
        iot();
        map_.SetPeriods(1, 1);
        // Init returns 0 even when it places nothing, so the result alone doesn't tell whether
        // devices can be served; m_maxDevNum does.
        ASSERT_EQ(0, map_.Init(option));
        EXPECT_EQ(0, placed_sr());
        EXPECT_EQ(0, placed_cqi());
        EXPECT_EQ(0u, map_.m_maxDevNum);
    }
}

TEST_F(ResourceMapTest, LayoutMeteringDefaultsServe18MainAnd9RelayedDevices) {
    metering();
    map_.SetPeriods(3, 1);
    ASSERT_EQ(0, map_.Init(1));
    EXPECT_EQ(1, placed_sr());
    // Five main subframes of two slots give 10 positions, one of them taken by the SR. The 9 left
    // over two frames make 18 devices, so here CQI sets the limit and not the 24 SR shifts.
    EXPECT_EQ(9, placed_cqi(0));
    EXPECT_EQ(9, placed_cqi(1));
    EXPECT_EQ(18u, map_.m_maxDevNum);
    EXPECT_EQ(9u, map_.m_maxRelayDevNum);
    // Main entities stay in the main link's subframes.
    for (const CqiResource& e : map_.m_cqiEntity)
        if (e.m_initSet) {
            EXPECT_LT(e.m_sf, 5);
        }
    // Relay SR entities live in two arrays, one for each frame parity, and the layout has to fill
    // both.
    EXPECT_TRUE(map_.m_srRelayEntity[0].m_initSet);
    EXPECT_TRUE(map_.m_srRelayEntity_odd[0].m_initSet);
    EXPECT_EQ(5, map_.m_srRelayEntity[0].m_sf);
    EXPECT_EQ(1, map_.m_srRelayEntity[0].m_slot);
    EXPECT_EQ(1, map_.m_rrcRLR.remained_car_num());
}

TEST_F(ResourceMapTest, LayoutSixCarriersSpreadsSrOverBothSlots) {
    iot(6);
    map_.SetPeriods(3, 4);
    ASSERT_EQ(0, map_.Init(1));
    const SrResource& e = map_.m_srEntity[10];
    ASSERT_TRUE(e.m_initSet);
    // Comparing one tuple checks subframe, slot, carrier and location together, so a failure
    // prints the whole position. The int casts give both sides the same type.
    EXPECT_EQ(std::make_tuple(0, 1, 1, 0),
              std::make_tuple(int(e.m_sf), int(e.m_slot), int(e.m_carrier), int(e.m_location)));
}

TEST_F(ResourceMapTest, LayoutTdd) {
    iot(1);
    // Set after iot(), which would otherwise put the band back to 380.
    gatewaySystemDB.m_rf_band = 940;
    map_.SetPeriods(3, 1);
    ASSERT_EQ(0, map_.Init(1));
    EXPECT_EQ(3, placed_sr());
    EXPECT_EQ(4, placed_cqi());  // two per frame over two frames
    // The FDD rule checked in the sweep doesn't hold for this layout: with 4 CQI entities and 3 *
    // 24 SR shifts it would give 4, not 50.
    EXPECT_EQ(50u, map_.m_maxDevNum);
    EXPECT_EQ(3, map_.m_cqiEntity[0].m_sf);
    EXPECT_EQ(1, map_.m_cqiEntity[0].m_slot);
}

TEST_F(ResourceMapTest, LayoutOfAnUnservedBandOrNoCarrierPlacesNothing) {
    // A value of 0 stands for no carriers on the usual band; any other value is a band number used
    // with one carrier.
    for (int band_or_zero : {917, 0}) {
        iot(band_or_zero == 0 ? 0 : 1);
        if (band_or_zero)
            gatewaySystemDB.m_rf_band = static_cast<uint16_t>(band_or_zero);
        // A fresh map for each round, with neither periods nor mode set, so Init also has to cope
        // with the constructed defaults.
        GatewayResourceMap map;
        ASSERT_EQ(0, map.Init(1));
        EXPECT_EQ(0u, map.m_maxDevNum);
        EXPECT_EQ(nullptr, map.alloc_cqi_resource(1, 1));
        // Nothing was handed out, so this checks that taking back from a device without an entity
        // does no harm.
        map.release_cqi_resource(1);
        int shift = -1;
        EXPECT_EQ(nullptr, map.alloc_sr_resource(1, 1, -80, &shift, 0));
    }
}

// Every FDD configuration: the tables agree with what the layout places.
TEST_F(ResourceMapTest, SweepEveryFddConfigurationPlacesWhatTheTablesSay) {
    // Duplex, CQI period and carrier count give 2 * 8 * 6 = 96 combinations. Each runs with four
    // SR periods for selector 1 and one for selector 0, which makes 480 layouts.
    for (int duplex = 0; duplex < 2; ++duplex)
        for (int selector = 0; selector < 2; ++selector)
            for (int sr = 0; sr < 4; ++sr)
                for (int cqi = 0; cqi < 8; ++cqi)
                    for (int n = 1; n <= 6; ++n) {
                        if (selector == 0 && sr != 3)
                            continue;  // relay subframes force the one-frame SR period
                        if (selector == 0)
                            metering(n);
                        else
                            iot(n);
                        // Overrides the 0 that metering() wrote. The offsets stay, so selector 0
                        // still limits the main link to subframes 0 to 4.
                        gatewaySystemDB.m_service_mode = 1;  // main link only here
                        gatewaySystemDB.m_duplex_mode = static_cast<uint8_t>(duplex);
                        GatewayResourceMap map;
                        // The helpers above set the mode of map_, not of this local map.
                        map.m_rmap_mode = static_cast<uint8_t>(selector);
                        map.SetPeriods(sr, cqi);
                        SCOPED_TRACE(::testing::Message()
                                     << "duplex=" << duplex << " sel=" << selector << " sr=" << sr
                                     << " cqi=" << cqi << " n=" << n);
                        ASSERT_EQ(0, map.Init(1));
                        // T counts subframes and P counts frames, as the loops below use them.
                        const int T = map.sr_period();
                        const int P = map.cqi_period();
                        const uint32_t sr_num = map.get_SR_num();
                        const uint32_t cqi_num = map.get_CQI_num();
                        // A device needs one CQI entity and one SR shift, so the scarcer of the
                        // two decides, up to 1024. With 15 CQI positions a frame, P = 2 and one SR
                        // entity, that is min(30, 24) = 24.
                        const uint32_t expect =
                            std::min<uint32_t>(std::min(cqi_num * P, sr_num * 24), 1024);
                        EXPECT_EQ(expect, map.m_maxDevNum);
                        EXPECT_EQ(std::min<uint32_t>(map.get_MaxDev_num(), 1024), map.m_maxDevNum);
                        // Positions each entity holds in a frame; SR entities repeat every T.
                        std::set<std::tuple<int, int, int, int, int>> used;
                        // The SR and CQI loops share the set above. emplace reports false for a
                        // position already present, so a clash shows up both within one kind and
                        // between the two.
                        int sr_placed = 0;
                        for (const SrResource& e : map.m_srEntity) {
                            if (!e.m_initSet)
                                continue;
                            ++sr_placed;
                            // An SR entity is stored once but recurs: with T = 2 and m_sf = 0 it
                            // takes subframes 0, 2, 4, 6 and 8 in each of the P frames.
                            for (int f = 0; f < P; ++f)
                                for (int sf = e.m_sf; sf < 10; sf += T)
                                    EXPECT_TRUE(
                                        used.emplace(f, sf, e.m_slot, e.m_carrier, e.m_location)
                                            .second);
                        }
                        EXPECT_EQ(static_cast<int>(sr_num), sr_placed);
                        uint32_t cqi_placed = 0;
                        for (const CqiResource& e : map.m_cqiEntity) {
                            if (!e.m_initSet)
                                continue;
                            ++cqi_placed;
                            // Unlike an SR entity, a CQI entity holds a single position in the
                            // whole cycle of P frames.
                            EXPECT_TRUE(
                                used.emplace(e.m_frame, e.m_sf, e.m_slot, e.m_carrier, e.m_location)
                                    .second);
                            EXPECT_LT(e.m_sf, gatewaySystemDB.m_main_sps_offset);
                            if (n > 1) {
                                // With more than one carrier, carrier 0 is kept free of CQI.
                                EXPECT_NE(0, e.m_carrier);
                            }
                        }
                        // The layout places exactly one CQI entity for each device it can serve
                        // and leaves further free positions empty.
                        EXPECT_EQ(map.m_maxDevNum, cqi_placed);
                    }
}

TEST_F(ResourceMapTest, SrHandsOutShiftsInOrderUntilFullAndTakesThemBack) {
    iot();
    map_.SetPeriods(1, 1);
    ASSERT_EQ(0, map_.Init(1));
    const int order[] = {23, 12, 6, 17, 3, 9, 14, 20};
    for (int k = 0; k < 24; ++k) {
        // Reset in each round, so that a value left from the previous hand-out can't pass the
        // check.
        int shift = -1;
        SrResource* e =
            map_.alloc_sr_resource(static_cast<uint16_t>(100 + k), 0x1000u + k, -80, &shift, 0);
        ASSERT_EQ(&map_.m_srEntity[0], e);
        EXPECT_EQ(GatewayResourceMap::GetShiftValue(k), shift);
        if (k < 8) {
            EXPECT_EQ(order[k], shift);
        }
        EXPECT_EQ(100 + k, e->m_srShift[shift].m_crnti);
    }
    int shift = -1;
    EXPECT_EQ(nullptr, map_.alloc_sr_resource(200, 1, -80, &shift, 0));  // the 25th
    EXPECT_EQ(24, map_.m_totalSrShiftAllocCount);
    EXPECT_EQ(&map_.m_srEntity[0], map_.SearchSrEntity(101));
    // Device 101 was the second one served (k = 1), and the second shift in the order is 12.
    map_.release_sr_resource(101);  // held shift 12
    map_.release_sr_resource(999);  // holds nothing
    EXPECT_EQ(23, map_.m_totalSrShiftAllocCount);
    EXPECT_EQ(23, map_.m_srEntity[0].m_numOfShift);
    EXPECT_EQ(nullptr, map_.SearchSrEntity(101));
    // All other shifts are still held, so the new device can only get the one just freed.
    ASSERT_NE(nullptr, map_.alloc_sr_resource(300, 1, -80, &shift, 0));
    EXPECT_EQ(12, shift);
    // Out-of-range indexes clamp to the table's last entry.
    EXPECT_EQ(0, GatewayResourceMap::GetShiftValue(30));
    // The relay link has its own table of 19 shifts, so index 19 is the first one past its end.
    EXPECT_EQ(17, GatewayResourceMap::GetRelayShiftValue(19));
}

TEST_F(ResourceMapTest, SrGoesToTheLeastUsedEntityOfTheSlotInHalfDuplex) {
    iot(2);
    gatewaySystemDB.m_duplex_mode = _RM__HALF_DUPLEX;
    map_.SetPeriods(3, 4);
    ASSERT_EQ(0, map_.Init(1));
    int shift = -1;
    for (int k = 0; k < 6; ++k) {
        // The last argument is the wanted slot. In half duplex the SR must come from that slot,
        // which the check on m_slot confirms.
        SrResource* e = map_.alloc_sr_resource(static_cast<uint16_t>(k + 1), 0, -80, &shift, 1);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(1, e->m_slot);
    }
    // Two slot-1 entities share the six devices evenly.
    int max_shifts = 0;
    for (const SrResource& e : map_.m_srEntity)
        max_shifts = std::max<int>(max_shifts, e.m_numOfShift);
    EXPECT_LE(max_shifts, 3);
}

TEST_F(ResourceMapTest, CqiRoundRobinWrapsAndTakesBack) {
    iot();
    map_.SetPeriods(1, 1);
    ASSERT_EQ(0, map_.Init(1));
    CqiResource* a = map_.alloc_cqi_resource(1, 0x11);
    CqiResource* b = map_.alloc_cqi_resource(2, 0x22);
    EXPECT_EQ(&map_.m_cqiEntity[0], a);
    EXPECT_EQ(&map_.m_cqiEntity[1], b);
    map_.release_cqi_resource(1);
    // Two were handed out and one came back.
    EXPECT_EQ(1, map_.m_cqiAllocCount);
    EXPECT_TRUE(map_.m_cqiEntity[0].m_initSet);  // the placement stays
    // The next hand-outs go on after the last one given, then wrap to the freed one.
    for (int k = 2; k < 24; ++k)
        ASSERT_EQ(&map_.m_cqiEntity[k], map_.alloc_cqi_resource(static_cast<uint16_t>(10 + k), 0));
    EXPECT_EQ(&map_.m_cqiEntity[0], map_.alloc_cqi_resource(50, 0));
    // Entity 1 from the start, entities 2 to 23 from the loop and the reused entity 0 make all 24
    // owned.
    EXPECT_EQ(nullptr, map_.alloc_cqi_resource(51, 0));
    EXPECT_EQ(24, map_.m_cqiAllocCount);
    EXPECT_EQ(&map_.m_cqiEntity[1], map_.SearchCqiResource(2));
}

TEST_F(ResourceMapTest, CqiHalfDuplexKeepsToTheWantedSlot) {
    iot();
    gatewaySystemDB.m_duplex_mode = _RM__HALF_DUPLEX;
    map_.SetPeriods(1, 1);
    ASSERT_EQ(0, map_.Init(1));
    // Every slot-0 entity owned and as many slot-1 ones: slot 0 is wanted and full.
    int in_slot[2] = {0, 0};
    for (int i = 0; i < 24; ++i) {
        if (map_.m_cqiEntity[i].m_slot == 0)
            ++in_slot[0];
    }
    // Measured from the layout rather than fixed, so the test doesn't depend on how many entities
    // fall in each slot.
    int slot1_to_take = in_slot[0];
    for (int i = 0; i < 24; ++i) {
        CqiResource& e = map_.m_cqiEntity[i];
        // The && lowers the counter only for slot-1 entities. Once the wanted number is taken, the
        // rest of that slot is skipped and stays free.
        if (e.m_slot == 1 && slot1_to_take-- <= 0)
            continue;
        e.m_used = 1;
        // The owner is the index plus one, which lets the code below get back from m_crnti to the
        // entity.
        e.m_crnti = static_cast<uint16_t>(i + 1);
    }
    // Null means that the map doesn't fall back to slot 1 when the wanted slot has no free entity.
    EXPECT_EQ(nullptr, map_.alloc_cqi_resource(900, 0));
    // One slot-0 entity back: it is wanted again and given.
    const uint16_t r =
        map_.m_cqiEntity[std::find_if(std::begin(map_.m_cqiEntity), std::end(map_.m_cqiEntity),
                                      [](const CqiResource& e) { return e.m_slot == 0; }) -
                         std::begin(map_.m_cqiEntity)]
            .m_crnti;
    // Slot 0 now has one owner fewer than slot 1, which makes it the wanted slot again.
    map_.m_cqiEntity[r - 1].init();
    CqiResource* e = map_.alloc_cqi_resource(901, 0);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(0, e->m_slot);
}

TEST_F(ResourceMapTest, CqiSearchFindsUsedEntitiesOnlyAndTheWalkEndsInsideTheArray) {
    iot();
    map_.SetPeriods(1, 1);
    ASSERT_EQ(0, map_.Init(1));
    const CqiResource& first = map_.m_cqiEntity[0];
    // The entity is placed but has no owner yet, so the CQI search passes over it.
    EXPECT_EQ(nullptr, map_.SearchStartCqiResource(first.m_frame, first.m_sf, first.m_slot));
    CqiResource* e = map_.alloc_cqi_resource(7, 0);
    // CQI repeats every two frames here, so a frame number two higher must lead to the same
    // entity.
    EXPECT_EQ(e, map_.SearchStartCqiResource(first.m_frame + 2, first.m_sf, first.m_slot));
    // No SR shift has been handed out in this test: the SR search, unlike the CQI one, goes by
    // placement alone.
    EXPECT_EQ(&map_.m_srEntity[0], map_.SearchStartSrResource(0, 0));
    EXPECT_EQ(nullptr, map_.SearchStartSrResource(0, 1));
    // A walk of 11 past the last entity of either array reads unplaced entities no search
    // matches.
    for (int k = 0; k < RMAP_WALK_PAD; ++k) {
        EXPECT_EQ(RMAP_NO_SF, map_.m_cqiEntity[MAX_CQI_MAIN_ENTITY + k].m_sf);
        EXPECT_EQ(RMAP_NO_SF, map_.m_srEntity[MAX_SR_ENTITY + k].m_sf);
    }
}

TEST_F(ResourceMapTest, ReInitKeepsOwnersAndStopsSearchingUnplacedEntities) {
    iot(3);
    map_.SetPeriods(3, 4);
    ASSERT_EQ(0, map_.Init(1));
    int shift = -1;
    ASSERT_NE(nullptr, map_.alloc_sr_resource(5, 0, -80, &shift, 0));
    CqiResource* c = map_.alloc_cqi_resource(5, 0);
    ASSERT_NE(nullptr, c);
    // A second Init with the same configuration has to leave the device, its entity and the count
    // as they were.
    ASSERT_EQ(0, map_.Init(1));
    EXPECT_EQ(5, c->m_crnti);
    EXPECT_EQ(1, map_.m_cqiAllocCount);
    gatewaySystemDB.m_rf_band = 917;
    ASSERT_EQ(0, map_.Init(1));
    EXPECT_EQ(nullptr, map_.SearchStartSrResource(0, 0));
    // c points into the map's own array and so outlives each Init. Its fields are read after the
    // last layout, and even then the owned entity must not be found.
    EXPECT_EQ(nullptr, map_.SearchStartCqiResource(c->m_frame, c->m_sf, c->m_slot));
}

TEST_F(ResourceMapTest, RelayParitiesFollowTheTier) {
    metering();
    map_.SetPeriods(3, 1);
    ASSERT_EQ(0, map_.Init(1));
    RrcContext tier1, tier2;
    tier1.m_crnti = 0x21;
    tier1.m_equipmentId = 0x2100;
    tier1.m_tier_depth = 1;
    tier2.m_crnti = 0x22;
    tier2.m_equipmentId = 0x2200;
    tier2.m_tier_depth = 2;
    CqiResource* c1 = map_.alloc_cqi_relay_resource(tier1);
    CqiResource* c2 = map_.alloc_cqi_relay_resource(tier2);
    ASSERT_NE(nullptr, c1);
    ASSERT_NE(nullptr, c2);
    // Tier 1 uses even frames and tier 2 odd ones.
    EXPECT_EQ(0, c1->m_frame % 2);
    EXPECT_EQ(1, c2->m_frame % 2);
    int shift = -1;
    // The end device's identifier comes first, then that of the device that sends; the two
    // equipment ids follow in the same order, and the tier comes last.
    SrResource* s1 = map_.alloc_sr_relay_resource(0x21, 0x21, 0x2100, 0x2100, -80, &shift, 1);
    ASSERT_NE(nullptr, s1);
    // The relay link starts its own shift order at 18, where the main link starts at 23.
    EXPECT_EQ(18, shift);
    EXPECT_EQ(0, s1->m_is_odd_frame);
    SrResource* s2 = map_.alloc_sr_relay_resource(0x22, 0x22, 0x2200, 0x2200, -80, &shift, 2);
    ASSERT_NE(nullptr, s2);
    EXPECT_EQ(1, s2->m_is_odd_frame);
    map_.release_cqi_relay_resource(0x21);
    EXPECT_EQ(1, map_.m_cqiRelayAllocCount);
    EXPECT_FALSE(c1->m_used);
}

// A relayed device's SR shifts on the hops above it name it as end device: taking the
// device back frees them too, in both parity arrays.
TEST_F(ResourceMapTest, RelayReleaseFreesShiftsTakenForTheDeviceOnEveryHop) {
    metering();
    map_.SetPeriods(3, 1);
    ASSERT_EQ(0, map_.Init(1));
    int shift = -1;
    // End device 0x30 at tier 3; relays 0x10 (tier 1) and 0x20 (tier 2) send for it.
    ASSERT_NE(nullptr, map_.alloc_sr_relay_resource(0x30, 0x30, 3, 3, -80, &shift, 3));
    // Tier 2 is the only hop here that uses the odd array. Tiers 1 and 3 share the even one, hence
    // the counts of 3 and 1 below.
    ASSERT_NE(nullptr, map_.alloc_sr_relay_resource(0x30, 0x20, 3, 2, -80, &shift, 2));
    ASSERT_NE(nullptr, map_.alloc_sr_relay_resource(0x30, 0x10, 3, 1, -80, &shift, 1));
    ASSERT_NE(nullptr, map_.alloc_sr_relay_resource(0x10, 0x10, 1, 1, -80, &shift, 1));
    // Each call overwrites shift, so this is the one 0x10 took for itself, not the one it took for
    // 0x30.
    const int own = shift;
    EXPECT_EQ(3, map_.m_totalSrRelayShiftAllocCount);
    EXPECT_EQ(1, map_.m_totalSrRelayShiftAllocCount_odd);
    // Frees by end device, not by sender: two shifts go from the even array and one from the odd.
    // Relay 0x10 loses the shift it held for 0x30 but keeps its own, so its own SR still works.
    map_.release_relay_sr_resource(0x30, 3);
    EXPECT_EQ(1, map_.m_totalSrRelayShiftAllocCount);  // the relay's own shift stays
    EXPECT_EQ(0, map_.m_totalSrRelayShiftAllocCount_odd);
    EXPECT_EQ(1, map_.m_srRelayEntity[0].m_numOfShift);
    EXPECT_EQ(0x10, map_.m_srRelayEntity[0].m_srShift[own].m_crnti);
}

TEST_F(ResourceMapTest, RelayCapacityIsNineteenShiftsPerEntity) {
    metering();
    map_.SetPeriods(3, 1);
    ASSERT_EQ(0, map_.Init(1));
    int shift = -1;
    for (int k = 0; k < MAX_SR_RELAY_SHIFT; ++k)
        ASSERT_NE(nullptr,
                  map_.alloc_sr_relay_resource(static_cast<uint16_t>(k + 1),
                                               static_cast<uint16_t>(k + 1), 0, 0, -80, &shift, 1));
    // The even entity is full after 19 devices, and a tier 1 request doesn't spill into the odd
    // array, although the next line shows that there is room.
    EXPECT_EQ(nullptr, map_.alloc_sr_relay_resource(99, 99, 0, 0, -80, &shift, 1));
    EXPECT_NE(nullptr, map_.alloc_sr_relay_resource(99, 99, 0, 0, -80, &shift, 2));
}

// 1,001 contexts: the one-frame SR period, CQI every 30 frames and three carriers.
TEST_F(ResourceMapTest, ThousandAndOneDevicesGetDistinctCqiEntitiesAndSrShifts) {
    iot(3);
    map_.SetPeriods(3, 5);
    ASSERT_EQ(0, map_.Init(1));
    // Serving 1,001 devices takes at least 42 SR entities, as 41 * 24 is only 984, and at least 34
    // CQI positions in each of the 30 frames.
    ASSERT_GE(map_.m_maxDevNum, 1001u);
    std::set<const CqiResource*> cqis;
    std::set<std::pair<const SrResource*, int>> shifts;
    for (int k = 0; k < 1001; ++k) {
        // Starts at 1, so no device gets the identifier 0.
        const uint16_t r = static_cast<uint16_t>(k + 1);
        CqiResource* c = map_.alloc_cqi_resource(r, 0);
        ASSERT_NE(nullptr, c) << k;
        int shift = -1;
        // The SR is asked for in the slot of the device's CQI entity, the pairing that half duplex
        // depends on.
        SrResource* s = map_.alloc_sr_resource(r, 0, -80, &shift, c->m_slot);
        ASSERT_NE(nullptr, s) << k;
        EXPECT_TRUE(cqis.insert(c).second);
        EXPECT_TRUE(shifts.emplace(s, shift).second);
    }
    // The default two-subframe SR period cannot: at most 40 SR entities.
    GatewayResourceMap map;
    // Even the largest CQI period index doesn't help, because 40 SR entities of 24 shifts serve at
    // most 960 devices.
    map.SetPeriods(1, 7);
    ASSERT_EQ(0, map.Init(1));
    EXPECT_LT(map.m_maxDevNum, 1001u);
}

}  // namespace
