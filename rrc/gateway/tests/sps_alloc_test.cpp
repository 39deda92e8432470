// SPS allocation per meter and hop: sizing with the MAC's tables, where a device's meters go on
// the main link and up a relay chain, the span limit, carriers, slot groups, releases and the
// MAC's per-slot query.
#include <atomic>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "mac.h"
#include "mac_msg.h"
#include "metering_geometry.h"
#include "rrc_neighbours.h"

namespace {

// m_sum_sf_slot_car packs the carrier in bits 0-2, the slot in bit 3 and the subframe from bit 4
// up, the same layout occupy() writes. Carrier 1, slot 1, subframe 9 is 1 | 8 | 144 = 153, and 153
// >> 4 gives back 9.
int item_sf(const GatewaySlotItem& it) {
    return (it.m_sum_sf_slot_car >> 4) & 0xF;
}
int item_slot(const GatewaySlotItem& it) {
    return (it.m_sum_sf_slot_car >> 3) & 1;
}

// Metering mode on the defaults: main SPS in subframes 5-9, relay SPS in 8-9, op_mode 1, the
// MAC's sizing tables wired; the SPS and search logs off.
class SpsAllocTest : public RrcNeighboursTest {
protected:
    void SetUp() override {
        RrcNeighboursTest::SetUp();
        // Tests that look for a text in last_out depend on log kinds that stay on, so adding a
        // kind to this list can break them.
        for (const char* m : {"NOR", "TST", "SPS", "DBG", "SRI", "PRO", "CFG"})
            MwPrintMask::SetPrintMask(RRC_PRINT_BLK, m, 0);
        metering(1);
    }
    // Tests call this again to change the number of carriers. The geometry and the ports are both
    // set before InitConfig, which builds the layout from them.
    void metering(int carriers) {
        set_metering_geometry(gatewaySystemDB, carriers);
        // Works on a copy of the current ports, so whatever the base fixture wired stays in place
        // beside the two MAC functions.
        RrcPorts ports = rrc.ports();
        ports.get_mcs = Mac::GetMCS;
        ports.get_sps_tb_size = Mac::GetSpsTBSize;
        rrc.SetPorts(ports);
        out_of([&] { rrc.InitConfig(); });
    }
    GatewayResourceMap& map() { return rrc.resource_map(); }
    // The SPS period in frames, the bound of the frame index in both maps.
    int P() const { return static_cast<int>(rrc._sps_period); }

    // A chain of depth + 1 contexts from rnti on, each the relay parent of the next; the last.
    RrcContext* chain(uint16_t rnti, int depth, uint8_t snr = 10) {
        // chain(0x60, 2) makes 0x60 at depth 0, 0x61 at depth 1 and 0x62 at depth 2, and returns
        // 0x62. A chain uses depth + 1 consecutive RNTIs, so callers must space their starts to
        // keep chains apart. Equipment ids are 0x1000 plus the RNTI.
        RrcContext* parent = nullptr;
        for (int i = 0; i <= depth; ++i) {
            RrcContext* c =
                rrc.AllocRrcContext(static_cast<uint16_t>(rnti + i), 0x1000u + rnti + i);
            if (c == nullptr)
                return nullptr;
            c->m_tier_depth = static_cast<uint8_t>(i);
            c->m_ulSnr = snr;
            c->m_relay_parent_ctxt = parent;
            // The link is kept on both sides: the child points at its parent and the parent lists
            // the child.
            if (parent != nullptr)
                parent->AddChildCtxt(c);
            parent = c;
        }
        return parent;
    }
    // Registers the first `meters` entries of list for the device and returns the allocator's
    // result, 0 on success and -1 on refusal. With trig left at -1 the trigger frame comes out as
    // rrc.m_frame, so tests steer the first slot by setting m_frame beforehand.
    int alloc(uint16_t rnti, int meters, int16_t trig = -1) {
        int r = 0;
        last_out = out_of([&] { r = rrc._alloc_device_sps_info(rnti, trig, meters, list); });
        return r;
    }
    // Every used item of a map.
    template <typename Map, typename F>
    void each_used(Map& m, int subframes, F f) {
        // The second index counts from the start of the map's region, not from subframe 0: index 0
        // of the main map is subframe 5. Callbacks that need the real subframe must read it from
        // the item with item_sf().
        for (int fr = 0; fr < P(); ++fr)
            for (int i = 0; i < subframes; ++i)
                for (int s = 0; s < 2; ++s)
                    for (int c = 0; c < SPS_CARRIERS; ++c)
                        if (m[fr][i][s][c].m_used)
                            f(m[fr][i][s][c]);
    }
    int used_main(uint16_t owner = 0xFFFF) {
        // 0xFFFF counts every owner. Any other value is compared with m_crnti, the device the
        // meter belongs to, not with the hop that sends: a meter of 0x71 relayed by 0x70 counts
        // under 0x71 here too.
        int n = 0;
        each_used(map().main(), SPS_MAIN_SUBFRAMES,
                  [&](const GatewaySlotItem& it) { n += owner == 0xFFFF || it.m_crnti == owner; });
        return n;
    }
    int used_relay(uint16_t owner = 0xFFFF) {
        int n = 0;
        each_used(map().relay(), SPS_RELAY_SUBFRAMES,
                  [&](const GatewaySlotItem& it) { n += owner == 0xFFFF || it.m_crnti == owner; });
        return n;
    }
    // Reserves a main item for someone else.
    void occupy(int fr, int sf, int slot, uint8_t car) {
        // Takes the real subframe, 5 to 9, unlike the raw map index. The owner 0x3FF is shared by
        // all such items, so occupying one slot on two carriers would trip the double-send check
        // in check_invariants().
        GatewaySlotItem* it = map().get_mainlink_sps_item(fr, sf, slot, car);
        it->m_used = 1;
        it->m_crnti = 0x3FF;
        it->m_dev_rnti = 0x3FF;
        it->m_sfn = static_cast<uint16_t>(fr);
        it->m_sps_frame = static_cast<uint16_t>(fr);
        // The packed position has to agree with the arguments, because the checks read the slot
        // from this word and not from the map index.
        it->m_sum_sf_slot_car = static_cast<uint16_t>(car | slot << 3 | sf << 4);
    }
    // The items a tier record names, walked as the free walks them.
    static std::set<std::tuple<int, int, int, int>> walked(const TierSPSInfo& t) {
        // Expands each group into single slots. A group stays in one frame and runs on through its
        // subframes: a start at subframe 5 slot 1 with three slots gives (5,1), (6,0), (6,1).
        std::set<std::tuple<int, int, int, int>> out;
        for (int g = 0; g < t.m_num_of_slot_block; ++g) {
            const rsc_block_t& b = t.m_slot_block[g];
            int sf = b.sf_slot_ca >> 4;
            for (int j = 0; j < b.num_of_slot; ++j) {
                const int slot = (((b.sf_slot_ca >> 3) & 1) + j) % 2;
                // The subframe moves on when the slot wraps to 0. Without j > 0 a group that
                // starts at slot 0 would skip its own first subframe.
                if (j > 0 && slot == 0)
                    ++sf;
                out.insert({b.frame, sf, slot, b.sf_slot_ca & 7});
            }
        }
        return out;
    }
    // No device sends twice in one slot; on the relay map none sends and receives at once;
    // every tier record of every meter names exactly its items on its hop.
    void check_invariants() {
        // The keys leave the carrier out on purpose, so a device placed on two carriers in the
        // same slot collides with itself and is reported.
        std::set<std::tuple<int, int, int, uint16_t>> busy_main, busy_relay;
        each_used(map().main(), SPS_MAIN_SUBFRAMES, [&](const GatewaySlotItem& it) {
            EXPECT_TRUE(
                busy_main.insert({it.m_sps_frame, item_sf(it), item_slot(it), it.m_dev_rnti})
                    .second)
                << "main double r=" << it.m_dev_rnti;
        });
        each_used(map().relay(), SPS_RELAY_SUBFRAMES, [&](const GatewaySlotItem& it) {
            // Sender and receiver go into the same set, so a device that receives in a slot
            // clashes with its own sending there, and also with a second child sending to it at
            // that time.
            for (uint16_t r : {it.m_dev_rnti, it.m_parent_dev_rnti})
                EXPECT_TRUE(
                    busy_relay.insert({it.m_sps_frame, item_sf(it), item_slot(it), r}).second)
                    << "relay double r=" << r;
        });
        for (int r = 0; r < RRC_MAX_CONTEXT; ++r) {
            RrcContext* c = rrc.GetRrcContext(static_cast<uint16_t>(r), 0, __FILE__, __LINE__);
            if (c == nullptr)
                continue;
            for (int m = 0; m < RRC_MAX_METER; ++m) {
                const MeterSPSInfo* ms = c->m_meterSPS[m];
                if (ms == nullptr)
                    continue;
                // A record whose m_tier_num is 0 holds nothing and is passed over. A test that
                // frees a meter but keeps its record must set the count to 0, or the comparison
                // below finds groups without items.
                for (int t = 0; t < ms->m_tier_num; ++t) {
                    // Tiers run from the device upward, so the last one is the hop to the gateway
                    // and the others lie on the relay map. A device at depth 0 has only the main
                    // hop.
                    const bool main_hop = t == ms->m_tier_num - 1;
                    std::set<std::tuple<int, int, int, int>> held;
                    // Owner, meter index and sending hop together pick out one tier's items.
                    // Comparing whole sets catches both a leaked item that no group names and a
                    // group whose item is gone.
                    auto keep = [&](const GatewaySlotItem& it) {
                        if (it.m_crnti == c->m_crnti && it.m_meter_index == m &&
                            it.m_dev_rnti == ms->tier_info[t]->m_dev_rnti)
                            held.insert({it.m_sps_frame, item_sf(it), item_slot(it),
                                         it.m_sum_sf_slot_car & 7});
                    };
                    if (main_hop)
                        each_used(map().main(), SPS_MAIN_SUBFRAMES, keep);
                    else
                        each_used(map().relay(), SPS_RELAY_SUBFRAMES, keep);
                    EXPECT_EQ(walked(*ms->tier_info[t]), held)
                        << "r=" << r << " m=" << m << " t=" << t;
                }
            }
        }
    }

    // Input of alloc(): entry i carries meter id 0x100 + i, set in the constructor, so a test can
    // tell which entry landed in which record.
    MeterList list[RRC_MAX_METER];
    // The log text of the last alloc() call, used for failure messages and to check why a device
    // was refused.
    std::string last_out;

public:
    SpsAllocTest() {
        for (int i = 0; i < RRC_MAX_METER; ++i)
            list[i].meterId = static_cast<uint32_t>(0x100 + i);
    }
};

TEST_F(SpsAllocTest, SpsAllocSizingDefaultsGiveNineteenSlotsAtMcsZero) {
    EXPECT_EQ(rrc.m_sps_data_size, 500);
    EXPECT_EQ(rrc.m_sps_data_margin_size, 60);
    EXPECT_EQ(rrc.m_sps_mcs_adjust_level, 10);
    // The whole uint8_t range gives MCS 0: the MAC's table stays at or below 10 and the adjust
    // level of 10 is taken off with a floor of 0, while an MCS of 15 becomes 5. That is why the
    // slot count does not vary with SNR under the defaults.
    for (int snr = 0; snr <= 255; ++snr) {
        EXPECT_LE(Mac::GetMCS(snr), 10) << snr;
        EXPECT_EQ(rrc.adjust_mcs_level(static_cast<uint32_t>(Mac::GetMCS(snr))), 0) << snr;
        EXPECT_EQ(rrc.GetTotalNumOfSpsSlot(static_cast<uint8_t>(snr)), 19) << snr;
    }
    EXPECT_EQ(Mac::GetSpsTBSize(1, 0), 8);
    // The payload is 500 + 60 = 560 bytes, which takes 94 resource blocks of 8 bytes. The cases
    // here agree with five blocks per slot: 94 / 5 = 18.8, rounded up to 19.
    EXPECT_EQ(rrc.GetTotalNumOfSpsRB(8), 94);
    EXPECT_EQ(rrc.adjust_mcs_level(15), 5);
    // 10 resource blocks fit two slots, 11 need three; a block of 2 bytes or less sizes nothing.
    rrc.m_sps_data_margin_size = 0;
    // With the margin set to 0 the size alone decides. The pair 56 and 57 sits on the step from
    // two slots to three, and a single byte still costs a whole slot.
    const struct {
        uint16_t size;
        int slots;
    } cases[] = {{56, 2}, {57, 3}, {1, 1}};
    for (const auto& c : cases) {
        rrc.m_sps_data_size = c.size;
        EXPECT_EQ(rrc.GetTotalNumOfSpsSlot(0), c.slots) << c.size;
    }
    out_of([&] { EXPECT_EQ(rrc.GetTotalNumOfSpsRB(2), -1); });
    // Unwired MAC queries size nothing.
    RrcPorts ports = rrc.ports();
    // Only one of the two sizing ports is cleared, so one missing port is enough to make the
    // sizing return -1.
    ports.get_mcs = nullptr;
    rrc.SetPorts(ports);
    out_of([&] { EXPECT_EQ(rrc.GetTotalNumOfSpsSlot(0), -1); });
}

TEST_F(SpsAllocTest, SpsAllocMainLinkFirstMeterTwentyFramesOnSecondAfterIt) {
    RrcContext* d = chain(0x20, 0);
    ASSERT_NE(d, nullptr);
    rrc.m_frame = 891;  // (891 + 20) mod 900 = 11: odd, no relay RACH frame
    ASSERT_EQ(alloc(0x20, 2), 0) << last_out;
    // The trigger frame is stored as it was, before the 20 frames are added and wrapped.
    EXPECT_EQ(d->m_sps_trig_sfn, 891);
    const TierSPSInfo* t0 = d->m_meterSPS[0]->tier_info[0];
    const TierSPSInfo* t1 = d->m_meterSPS[1]->tier_info[0];
    ASSERT_NE(t0, nullptr);
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(d->m_meterSPS[0]->m_tier_num, 1);
    EXPECT_EQ(t0->m_dev_rnti, 0x20);
    EXPECT_EQ(t0->m_sps_mcs, 0);
    EXPECT_EQ(t0->m_total_num_slot, 19);
    EXPECT_EQ(t0->m_slot_block[0].frame, 11);
    // Subframe 5, slot 0, carrier 0: the very first main slot of frame 11.
    EXPECT_EQ(t0->m_slot_block[0].sf_slot_ca, 5 << 4);
    // A frame has ten main slots per carrier, so 19 slots need more than one group and only the
    // sum over the groups shows the total.
    int slots = 0;
    for (int g = 0; g < t0->m_num_of_slot_block; ++g)
        slots += t0->m_slot_block[g].num_of_slot;
    EXPECT_EQ(slots, 19);
    // Two meters of 19 slots each.
    EXPECT_EQ(used_main(0x20), 38);
    // The second meter begins after the first one's last slot.
    const int last0 =
        t0->m_last_sfn * 32 + ((t0->m_last_sf_slot >> 1) << 1 | (t0->m_last_sf_slot & 1));
    const rsc_block_t& b1 = t1->m_slot_block[0];
    EXPECT_GT(b1.frame * 32 + ((b1.sf_slot_ca >> 4) << 1 | ((b1.sf_slot_ca >> 3) & 1)), last0);
    check_invariants();
    // The bearer's copy of the main hop.
    RadioBearer rb;
    GatewayRrc::set_bearer_sps_info(&rb, *d->m_meterSPS[0]);
    EXPECT_EQ(rb.m_total_num_slot, 19);
    EXPECT_EQ(rb.m_numOfSlotGroup, t0->m_num_of_slot_block);
    EXPECT_EQ(rb.m_rsc_block[0].frame, 11);
    EXPECT_EQ(rb.m_last_sps_frame, t0->m_last_sps_frame);
}

TEST_F(SpsAllocTest, SpsAllocSpanOfPeriodLessSixtyAcceptedLessFiftyNineRefused) {
    rrc.m_sps_data_size = 1;  // one slot per meter
    rrc.m_sps_data_margin_size = 0;
    // The first meter takes frame 1, and the second gets the first slot left free, in frame P - 60
    // + extra. Counting both ends, the device spans P - 60 frames with extra 0, the most that is
    // accepted, and P - 59 with extra 1.
    for (int extra : {0, 1}) {
        RrcContext* d = chain(static_cast<uint16_t>(0x30 + extra), 0);
        ASSERT_NE(d, nullptr);
        rrc.m_frame = 881;  // first slot in frame 1
        // Clears what occupy() left from the round before. Without it the first slot of frame P -
        // 60 would still be free, but the old and new reservations would mix.
        out_of([&] { map().release_sps_resource__with_rnti(0x3FF, 0); });
        // Every slot after the first one's up to frame P - 61 (+ extra) is someone else's.
        for (int fr = 1; fr <= P() - 61 + extra; ++fr)
            for (int sf = 5; sf < 10; ++sf)
                for (int s = 0; s < 2; ++s)
                    if (fr != 1 || sf != 5 || s != 0)
                        occupy(fr, sf, s, 0);
        const int r = alloc(d->m_crnti, 2);
        EXPECT_EQ(r, extra ? -1 : 0);
        if (extra == 0) {
            int16_t first = -1, last = -1;
            d->m_meterSPS[1]->get_sps_duration(first, last);
            EXPECT_EQ(first, P() - 60);
            // The second round needs the first slot of frame 1 free again, and this device holds
            // it.
            out_of([&] { rrc.release_sps_resource__with_rnti(d->m_crnti, 0); });
        } else {
            // Refused: neither meter keeps a slot or a record.
            EXPECT_EQ(d->m_meterSPS[0], nullptr);
            EXPECT_EQ(used_main(d->m_crnti), 0);
        }
    }
}

TEST_F(SpsAllocTest, SpsAllocCarriersZeroFullFailsEqualSpansTakeZero) {
    metering(2);
    RrcContext* d = chain(0x40, 0);
    ASSERT_EQ(alloc(0x40, 1), 0) << last_out;
    // Two empty carriers give equal spans: carrier 0.
    EXPECT_EQ(d->m_meterSPS[0]->tier_info[0]->m_slot_block[0].sf_slot_ca & 7, 0);
    // Carrier 0 without room fails the device even though carrier 1 has room.
    for (int fr = 0; fr < P(); ++fr)
        for (int sf = 5; sf < 10; ++sf)
            for (int s = 0; s < 2; ++s)
                if (!map().get_mainlink_sps_item(fr, sf, s, 0)->m_used)
                    occupy(fr, sf, s, 0);
    // The returned context is not needed, as alloc() finds the device by its RNTI.
    chain(0x41, 0);
    EXPECT_EQ(alloc(0x41, 1), -1);
    EXPECT_TRUE(has(last_out, "sel_car=-1")) << last_out;
    EXPECT_EQ(used_main(0x41), 0);  // no trial reservation stays
}

TEST_F(SpsAllocTest, SpsAllocIotModeRefusesWithoutWritingAnItem) {
    GatewaySystemDB& db = gatewaySystemDB;
    db.m_service_mode = 1;
    // Offset 10 lies behind the last subframe, 9, so neither link has an SPS region. InitConfig
    // has to run again for the changed values to take effect.
    db.m_main_sps_offset = db.m_relay_sps_offset = 10;
    out_of([&] { rrc.InitConfig(); });
    chain(0x50, 0);
    EXPECT_EQ(alloc(0x50, 1), -1);
    EXPECT_EQ(used_main(), 0);
    EXPECT_EQ(used_relay(), 0);
    // Every slot counts as free: ten per frame, five subframes of two slots, on the single
    // carrier.
    EXPECT_EQ(map().get_remained_sps_slot_num(), P() * 10);
    // Nor does a direct search write one.
    RrcContext* d = rrc.GetRrcContext(0x50, 0, __FILE__, __LINE__);
    out_of([&] {
        EXPECT_EQ(map().alloc_mainlink_sps_item(0, *d, 0, 10, 0, 0, 1, 0, *d, 0), nullptr);
    });
    EXPECT_EQ(used_main(), 0);
}

TEST_F(SpsAllocTest, SpsAllocRelayHopsClimbTheChainInOrder) {
    RrcContext* end = chain(0x60, 2);
    ASSERT_NE(end, nullptr);
    // Far enough from the end of the period that the frames of all hops can be compared without a
    // wrap.
    rrc.m_frame = 100;
    ASSERT_EQ(alloc(0x62, 2), 0) << last_out;
    for (int m = 0; m < 2; ++m) {
        const MeterSPSInfo* ms = end->m_meterSPS[m];
        ASSERT_EQ(ms->m_tier_num, 3);
        EXPECT_EQ(ms->tier_info[0]->m_dev_rnti, 0x62);
        EXPECT_EQ(ms->tier_info[1]->m_dev_rnti, 0x61);
        EXPECT_EQ(ms->tier_info[2]->m_dev_rnti, 0x60);
        EXPECT_EQ(ms->tier_info[0]->m_tier_depth, 2);
        // Each hop after the one below it.
        for (int t = 1; t < 3; ++t)
            EXPECT_GT(ms->tier_info[t]->m_slot_block[0].frame,
                      ms->tier_info[t - 1]->m_slot_block[0].frame)
                << m << " " << t;
    }
    // Relay items name the hop's sender and receiver.
    int hop0 = 0;
    each_used(map().relay(), SPS_RELAY_SUBFRAMES, [&](const GatewaySlotItem& it) {
        // Every hop's item belongs to the device that owns the meter, here 0x62, even when 0x61 is
        // the one that sends.
        EXPECT_EQ(it.m_crnti, 0x62);
        hop0 += it.m_dev_rnti == 0x62 && it.m_parent_dev_rnti == 0x61;
        EXPECT_TRUE((it.m_dev_rnti == 0x62 && it.m_parent_dev_rnti == 0x61) ||
                    (it.m_dev_rnti == 0x61 && it.m_parent_dev_rnti == 0x60));
    });
    EXPECT_EQ(hop0, 38);
    // On the main link only the top of the chain sends, whoever the meter belongs to.
    each_used(map().main(), SPS_MAIN_SUBFRAMES,
              [&](const GatewaySlotItem& it) { EXPECT_EQ(it.m_dev_rnti, 0x60); });
    check_invariants();
}

TEST_F(SpsAllocTest, SpsAllocReleaseOneMeterThenTheDevice) {
    RrcContext* end = chain(0x70, 1);
    chain(0x80, 0);
    ASSERT_EQ(alloc(0x71, 2), 0) << last_out;
    ASSERT_EQ(alloc(0x80, 1), 0) << last_out;
    // The count of an unrelated device, checked after the releases to show that they touch no
    // other owner.
    const int other = used_main(0x80);
    // The last argument decides what happens to the slots: 1 keeps them reserved for a
    // re-attachment of the equipment, 0 frees them.
    out_of([&] { rrc.release_sps_resource__with_lcid(end, end->m_meterSPS[0], 1); });
    EXPECT_EQ(map().ReAttach_Main_SpsResource_Num(0x1000u + 0x71), 19);
    // Kept items are no longer the live meter's: its release passes them by, the
    // re-attachment release of the equipment takes them.
    out_of([&] { rrc.release_sps_resource__with_lcid(end, end->m_meterSPS[0], 0); });
    EXPECT_EQ(map().ReAttach_Main_SpsResource_Num(0x1000u + 0x71), 19);
    out_of([&] { map().release_re_attach_sps_resource__with_equip_id(0x1000u + 0x71); });
    // The device started with 38 items on each map. The kept meter's 19 are gone from both hops
    // and the second meter's 19 remain.
    EXPECT_EQ(used_main(0x71), 19);
    EXPECT_EQ(used_relay(0x71), 19);
    EXPECT_EQ(used_main(0x80), other);
    out_of([&] { rrc.release_sps_resource__with_rnti(0x71, 0); });
    EXPECT_EQ(used_main(0x71) + used_relay(0x71), 0);
    EXPECT_EQ(used_main(0x80), other);
}

// A later registration takes the next free records; a refused one leaves the earlier meters
// their slots and records and keeps nothing of its own.
TEST_F(SpsAllocTest, SpsAllocLaterRegistrationTakesTheNextRecords) {
    RrcContext* d = chain(0xD0, 1);
    ASSERT_EQ(alloc(0xD1, 1), 0) << last_out;
    RrcContext* end = rrc.GetRrcContext(0xD1, 0, __FILE__, __LINE__);
    const int held_main = used_main(0xD1);
    const int held_relay = used_relay(0xD1);
    // Uses list entries 0 and 1 again while record 0 is taken, so they go to records 1 and 2.
    ASSERT_EQ(alloc(0xD1, 2), 0) << last_out;
    ASSERT_NE(end->m_meterSPS[1], nullptr);
    ASSERT_NE(end->m_meterSPS[2], nullptr);
    EXPECT_EQ(end->m_meterSPS[1]->m_meterID, 0x100u);  // list entry 0 into record 1
    // One meter from the first registration and two from this one, all of the same size.
    EXPECT_EQ(used_main(0xD1), 3 * held_main);
    check_invariants();
    // Every main slot is taken now: a third registration is refused and leaves no trace.
    for (int fr = 0; fr < P(); ++fr)
        for (int sf = 5; sf < 10; ++sf)
            for (int s = 0; s < 2; ++s)
                if (!map().get_mainlink_sps_item(fr, sf, s, 0)->m_used)
                    occupy(fr, sf, s, 0);
    // The relay map still has room, so the refusal comes from the main hop, and any relay slots
    // reserved on the way must be given back. The relay count below checks that.
    EXPECT_EQ(alloc(0xD1, 2), -1);
    EXPECT_EQ(end->m_meterSPS[3], nullptr);
    EXPECT_EQ(used_main(0xD1), 3 * held_main);
    EXPECT_EQ(used_relay(0xD1), 3 * held_relay);
    check_invariants();
    (void)d;
}

TEST_F(SpsAllocTest, SpsAllocNineteenthGroupFailsTheMeter) {
    RrcContext* d = chain(0x90, 0);
    // One free slot per frame, in subframe 9 slot 1: every slot of a meter is its own group.
    for (int fr = 0; fr < P(); ++fr)
        for (int sf = 5; sf < 10; ++sf)
            for (int s = 0; s < 2; ++s)
                if (!(sf == 9 && s == 1))
                    occupy(fr, sf, s, 0);
    // The meter needs 19 slots and each one stands alone in its frame, which makes 19 groups
    // against a limit of 18.
    EXPECT_EQ(alloc(0x90, 1), -1);
    EXPECT_TRUE(has(last_out, "group=19 max=18")) << last_out;
    // The refused device is cleared before the second half, so that the next one starts with all
    // the single free slots.
    out_of([&] { rrc.release_sps_resource__with_rnti(0x90, 0); });
    d->DeleteAllMeterSPS();
    // Eighteen slots fit.
    rrc.m_sps_data_size = 476;
    EXPECT_EQ(rrc.GetTotalNumOfSpsSlot(0), 18);
    RrcContext* e = chain(0x91, 0);
    ASSERT_EQ(alloc(0x91, 1), 0) << last_out;
    EXPECT_EQ(e->m_meterSPS[0]->tier_info[0]->m_num_of_slot_block, 18);
    check_invariants();
}

TEST_F(SpsAllocTest, SpsAllocQueryReportsConnectedOwnersOnly) {
    metering(2);
    RrcContext* a = chain(0xA0, 0);
    RrcContext* b = chain(0xA1, 0);
    ASSERT_EQ(alloc(0xA0, 1), 0) << last_out;
    ASSERT_EQ(alloc(0xA1, 1), 0) << last_out;
    // A copy, so the position stays usable however the map or the records change later in the
    // test.
    const rsc_block_t g = b->m_meterSPS[0]->tier_info[0]->m_slot_block[0];
    // b's first slot on carrier 0 or 1; put a's meter on the other carrier in the same slot.
    const uint8_t bc = g.sf_slot_ca & 7;
    // With two carriers, flipping the lowest bit gives the other one.
    const uint8_t ac = bc ^ 1;
    GatewaySlotItem* ai =
        map().get_mainlink_sps_item(g.frame, g.sf_slot_ca >> 4, (g.sf_slot_ca >> 3) & 1, ac);
    // The position may already hold an item, so it is cleared before it is written for a.
    ai->init();
    // The subframe is passed as its index in the main region together with the region's start of
    // 5: subframe 5 becomes index 0.
    map().SetGatewaySlotItem(ai, *a, 0x100, 0, *a, nullptr, g.frame, (g.sf_slot_ca >> 4) - 5, 5,
                             (g.sf_slot_ca >> 3) & 1, ac, 0);
    for (RrcContext* c : {a, b}) {
        c->m_state = RRC_CONNECTED;
        RadioBearer* rb = meter(c, 5, 3);
        // The query finds the bearer, and with it the logical channel, by the meter id in the
        // item. The MCS of 4 differs from the allocated 0, so the reply shows that the value comes
        // from the bearer.
        rb->m_meterID = 0x100;
        rb->m_sps_mcs = 4;
    }
    // The frame is one whole period ahead. The query folds it back into the period and writes it
    // to the request, which is checked below.
    mac_rrc_get_sps_resource_req_t req{static_cast<uint16_t>(g.frame + P()),
                                       static_cast<uint8_t>(g.sf_slot_ca >> 4),
                                       static_cast<uint8_t>((g.sf_slot_ca >> 3) & 1)};
    rrc_mac_get_sps_resource_rsp_t rsp;
    // A pattern other than 0 shows which fields the query writes: rsvd must still read 0xEE
    // afterwards.
    memset(&rsp, 0xEE, sizeof(rsp));
    out_of([&] { rrc.GetSpsResource(&req, &rsp); });
    EXPECT_EQ(req.frame, g.frame);
    for (uint8_t c : {ac, bc}) {
        EXPECT_EQ(rsp.info[c].isPresent, 1) << int(c);
        EXPECT_EQ(rsp.info[c].rnti, c == bc ? 0xA1 : 0xA0);
        EXPECT_EQ(rsp.info[c].lcid, 5);
        EXPECT_EQ(rsp.info[c].mcs, 4);
        EXPECT_EQ(rsp.info[c].is_last, 0);
        EXPECT_EQ(rsp.info[c].rsvd, 0xEE);
    }
    // An unconnected owner on carrier 0 gets nothing; the connected one on carrier 1 still
    // sends.
    RrcContext* idle = ac == 0 ? a : b;
    RrcContext* on1 = ac == 0 ? b : a;
    idle->m_state = RRC_IDLE;
    std::string out = out_of([&] { rrc.GetSpsResource(&req, &rsp); });
    EXPECT_TRUE(has(out, "not connected")) << out;
    EXPECT_EQ(rsp.info[0].isPresent, 0);
    EXPECT_EQ(rsp.info[1].isPresent, 1);
    EXPECT_EQ(rsp.info[1].rnti, on1->m_crnti);
    // Nor does a carrier-0 owner without the meter's bearer stop it.
    idle->m_state = RRC_CONNECTED;
    // No bearer of this device carries meter id 0x100 now, while the map item still does.
    idle->m_radioBearer[5]->m_meterID = 0x777;
    out = out_of([&] { rrc.GetSpsResource(&req, &rsp); });
    EXPECT_TRUE(has(out, "Bearer ctxt=null")) << out;
    EXPECT_EQ(rsp.info[0].isPresent, 0);
    EXPECT_EQ(rsp.info[1].isPresent, 1);
    idle->m_radioBearer[5]->m_meterID = 0x100;
    idle->m_state = RRC_IDLE;
    // A subframe outside the SPS region and a slot of nobody: nothing.
    (ac == 0 ? a : b)->m_state = RRC_CONNECTED;
    req.subframe = 2;
    out_of([&] { rrc.GetSpsResource(&req, &rsp); });
    EXPECT_EQ(rsp.info[0].isPresent + rsp.info[1].isPresent, 0);
    // After "t_sps" the MAC gets nothing.
    req.subframe = static_cast<uint8_t>(g.sf_slot_ca >> 4);
    rrc.m_tmpFlag = 1;
    out_of([&] { EXPECT_EQ(rrc.test_resource_alloc(1, 2, 0x200), 0); });
    out_of([&] { rrc.GetSpsResource(&req, &rsp); });
    EXPECT_EQ(rsp.info[0].isPresent + rsp.info[1].isPresent, 0);
    // The contexts made by the test allocation start at 0x200. Device 0x201 has a second meter,
    // and its two tiers show that it sits one hop below the top.
    EXPECT_EQ(rrc.GetRrcContext(0x201, 0, __FILE__, __LINE__)->m_meterSPS[1]->m_tier_num, 2);
}

TEST_F(SpsAllocTest, SpsAllocRelayRetryEndsWhenEveryFreeSlotIsForbidden) {
    RrcContext* end = chain(0xB0, 1);
    RrcContext* top = end->m_relay_parent_ctxt;
    int fr = 0, sf = 8, sl = 0;
    // The relay map is empty, so the null result comes from the limits passed in and not from a
    // lack of free slots. The search has to give up with an error instead of trying forever.
    std::string out = out_of([&] {
        EXPECT_EQ(rrc.get_relaylink_sps_item(end, 0, fr, sf, sl, 0, 0x100, 0, end, top, 1, 1, 0,
                                             P() - 1, 1),
                  nullptr);
    });
    EXPECT_TRUE(has(out, "between err")) << out.substr(0, 400);
    // Candidates that were turned down must not stay reserved.
    EXPECT_EQ(used_relay(), 0);
}

TEST_F(SpsAllocTest, SpsAllocSrOfAHopIsMainOrRelay) {
    RrcContext* end = chain(0xC0, 1);
    RelaySchedulingRequestConfig elem;
    out_of([&] {
        // The hop below the top gets its scheduling request on the relay link, while the top
        // device gets one from the main-link entities, as the lookup of 0xC0 below shows.
        EXPECT_EQ(rrc.allocate_sr_resource__for_relay_device(end, &elem, end, -80, 0, 10), 1);
    });
    EXPECT_EQ(elem.ul.sr_period, 10);
    EXPECT_NE(map().m_totalSrRelayShiftAllocCount, 0);
    RelaySchedulingRequestConfig top;
    out_of([&] {
        EXPECT_EQ(rrc.allocate_sr_resource__for_relay_device(end, &top, end->m_relay_parent_ctxt,
                                                             -80, 0, 10),
                  1);
    });
    EXPECT_NE(map().SearchSrEntity(0xC0), nullptr);
    // Both ends of a range count: 10-20 and 15-30 share 15 to 20, six frames.
    EXPECT_EQ(rrc.get_sps_overlapped_count(10, 20, 15, 30), 6);
    // A range whose end is below its start wraps: 890 to 5 covers 890-899 and 0-5, and shares the
    // six frames 0 to 5 with 0-10.
    EXPECT_EQ(rrc.get_sps_overlapped_count(890, 5, 0, 10), 6);
}

// Random devices of random depths, meters and SNRs take CQI, SR, SPS slots and relay-link
// carriers, lose meters and are released in the order of MAC_RRC_RELEASE_RSP; the map stays
// consistent and ends as a fresh layout.
class SpsAllocProperty : public SpsAllocTest {
protected:
    // The CQI and SR resources of the device and its hops, and the relay-link carrier of a
    // relayed one; false when one is refused.
    bool take_control(RrcContext* end) {
        GatewayResourceMap& m = map();
        int shift = 0;
        // Can stop halfway with part of the resources taken. On false the caller must run
        // release_device(), which also copes with a device that holds only some of them.
        bool ok = true;
        out_of([&] {
            if (end->m_tier_depth == 0) {
                ok = m.alloc_cqi_resource(end->m_crnti, end->m_equipmentId) != nullptr &&
                     m.alloc_sr_resource(end->m_crnti, end->m_equipmentId, -80, &shift, 0) !=
                         nullptr;
                return;
            }
            ok = m.alloc_cqi_relay_resource(*end) != nullptr;
            // Takes one relay SR per hop and stops before the top of the chain. For a device at
            // depth 2 these are its own hop and its parent's, both booked under the end device.
            for (RrcContext* hop = end; ok && hop->m_tier_depth > 0; hop = hop->m_relay_parent_ctxt)
                ok = m.alloc_sr_relay_resource(end->m_crnti, hop->m_crnti, end->m_equipmentId,
                                               hop->m_equipmentId, -80, &shift,
                                               hop->m_tier_depth) != nullptr;
            int8_t car = -1;
            uint16_t hfn = 0, start = 0, num = 0;
            uint32_t seq = 0;
            // ok stays as it is when no relay-link carrier can be had, so a relayed device may go
            // on without one.
            if (ok && m.alloc_rlr_sfn(*end, 0, 0, rrc.m_frame, &car, &hfn, &start, &num))
                m.m_rrcRLR.alloc_rlr(end->m_crnti, end->m_equipmentId, static_cast<uint8_t>(car),
                                     hfn, start, num, &seq);
        });
        return ok;
    }
    // What MAC_RRC_RELEASE_RSP frees, in its order.
    void release_device(RrcContext* end) {
        out_of([&] {
            // Slots are freed before the meter records are deleted at the end, because the free
            // finds the items by walking the groups in those records.
            rrc.release_sps_resource__with_rnti(end->m_crnti, 0);
            if (end->m_tier_depth > 0) {
                rrc.release_cqi_relay_resource(end->m_crnti);
                rrc.release_relay_sr_resource(end->m_crnti, end->m_tier_depth);
            } else {
                rrc.release_cqi_resource(end->m_crnti);
                rrc.release_sr_resource(end->m_crnti);
            }
            rrc.free_rlr_with_equip_id(end->m_equipmentId);
        });
        end->DeleteAllMeterSPS();
    }
    // Every counter equals what it counts; every shift, entity and carrier names a device alive.
    void check_owners(const std::set<uint16_t>& alive) {
        GatewayResourceMap& m = map();
        // Counts the used shifts of each entity, compares that with the entity's own m_numOfShift,
        // and returns the sum for comparison with the map's total.
        auto shifts = [&](const SrResource* array, int count, bool relay) {
            int used = 0;
            for (int i = 0; i < count; ++i) {
                int in_entity = 0;
                for (const SrShift& sh : array[i].m_srShift)
                    if (sh.m_used) {
                        ++in_entity;
                        // alive holds only the end devices. A relay shift is therefore looked up
                        // by m_end_rnti: with a chain 0x100 to 0x102, the shift of hop 0x101 is
                        // covered by 0x102.
                        EXPECT_TRUE(alive.count(relay ? sh.m_end_rnti : sh.m_crnti)) << sh.m_crnti;
                    }
                EXPECT_EQ(in_entity, array[i].m_numOfShift);
                used += in_entity;
            }
            return used;
        };
        EXPECT_EQ(shifts(m.m_srEntity, MAX_SR_ENTITY, false), m.m_totalSrShiftAllocCount);
        EXPECT_EQ(shifts(m.m_srRelayEntity, MAX_SR_RELAY_ENTITY, true),
                  m.m_totalSrRelayShiftAllocCount);
        EXPECT_EQ(shifts(m.m_srRelayEntity_odd, MAX_SR_RELAY_ENTITY, true),
                  m.m_totalSrRelayShiftAllocCount_odd);
        auto cqis = [&](const CqiResource* array, int count) {
            int used = 0;
            for (int i = 0; i < count; ++i)
                if (array[i].m_used) {
                    ++used;
                    EXPECT_TRUE(alive.count(array[i].m_crnti)) << array[i].m_crnti;
                }
            return used;
        };
        EXPECT_EQ(cqis(m.m_cqiEntity, MAX_CQI_MAIN_ENTITY), m.m_cqiAllocCount);
        EXPECT_EQ(cqis(m.m_cqiRelayEntity, MAX_CQI_RELAY_ENTITY), m.m_cqiRelayAllocCount);
        for (const RelayLinkResourceItem& c : m.m_rrcRLR.m_rlr_car)
            if (c.m_allocated) {
                EXPECT_TRUE(alive.count(c.m_rnti)) << c.m_rnti;
            }
        int used = 0;
        each_used(m.main(), SPS_MAIN_SUBFRAMES, [&](const GatewaySlotItem& it) {
            ++used;
            EXPECT_TRUE(alive.count(it.m_crnti)) << it.m_crnti;
        });
        // Free and used slots together must make up the whole main region: carriers times P frames
        // times ten slots.
        EXPECT_EQ(m.get_remained_sps_slot_num(), m.carriers() * P() * 10 - used);
    }
};

TEST_F(SpsAllocProperty, SpsAllocPropertyRandomDevicesKeepTheMapConsistent) {
    metering(3);
    // The fixed seed makes a failing step repeatable.
    std::mt19937 rng(29);
    std::set<uint16_t> alive;
    uint16_t next = 0x100;
    for (int step = 0; step < 40; ++step) {
        // Adds a device in about two of three steps, and whenever there is none to release.
        if (rng() % 3 < 2 || alive.empty()) {
            const int depth = static_cast<int>(rng() % 3);
            RrcContext* end = chain(next, depth, static_cast<uint8_t>(rng() % 40));
            ASSERT_NE(end, nullptr);
            // Skips the whole chain just made. RNTIs are not used twice, since released devices
            // keep their contexts in this test.
            next = static_cast<uint16_t>(next + depth + 1);
            // Any trigger frame may come up, so allocations that wrap around the end of the period
            // are tried as well.
            rrc.m_frame = static_cast<int>(rng() % 900);
            const int meters = 1 + static_cast<int>(rng() % 3);
            // Slots are asked for only once the control resources are held. Either refusal leads
            // to the full release, which must leave no trace for the checks below.
            if (take_control(end) && alloc(end->m_crnti, meters) == 0)
                alive.insert(end->m_crnti);
            else
                release_device(end);
        } else {
            auto it = alive.begin();
            std::advance(it, static_cast<std::ptrdiff_t>(rng() % alive.size()));
            RrcContext* c = rrc.GetRrcContext(*it, 0, __FILE__, __LINE__);
            if (rng() % 2) {
                // A meter deregisters: its slots go, its record stays.
                out_of([&] { rrc.release_sps_resource__with_lcid(c, c->m_meterSPS[0], 0); });
                // Marks the record as empty, so check_invariants() skips it. The same meter can be
                // picked again later and then has no tier left to free.
                c->m_meterSPS[0]->m_tier_num = 0;
            } else {
                release_device(c);
                alive.erase(it);
            }
        }
        check_invariants();
        check_owners(alive);
        // Stops at the first broken step, as every later step would only repeat the failure.
        if (HasFailure())
            return;
    }
    for (uint16_t r : alive)
        release_device(rrc.GetRrcContext(r, 0, __FILE__, __LINE__));
    alive.clear();
    // With nobody alive, any shift, CQI, carrier or main slot still in use fails the owner check.
    check_owners(alive);
    EXPECT_EQ(used_main() + used_relay(), 0);
    EXPECT_EQ(map().m_totalSrShiftAllocCount + map().m_totalSrRelayShiftAllocCount +
                  map().m_totalSrRelayShiftAllocCount_odd + map().m_cqiAllocCount +
                  map().m_cqiRelayAllocCount,
              0);
    EXPECT_EQ(map().m_rrcRLR.remained_car_num(), 3);
}

// The MAC's per-slot query on its own thread while RRC allocates and frees devices' slots.
TEST_F(SpsAllocTest, SpsAllocQueryRunsBesideAllocations) {
    metering(2);
    // 60 + 60 = 120 bytes instead of 560, so each meter needs fewer slots.
    rrc.m_sps_data_size = 60;
    RrcContext* fixed = chain(0x300, 0);
    ASSERT_EQ(alloc(0x300, 1), 0);
    fixed->m_state = RRC_CONNECTED;
    meter(fixed, 5, 3)->m_meterID = 0x100;
    // Copied before the thread starts, so the thread does not read the fixed device's records for
    // its position.
    const rsc_block_t g = fixed->m_meterSPS[0]->tier_info[0]->m_slot_block[0];
    std::atomic<bool> stop{false};
    std::atomic<int> seen{0};
    // The thread captures locals by reference and must be joined before the test returns. No
    // ASSERT may stand between here and join(): it would return with a running thread, and
    // destroying that ends the program.
    std::thread phy([&] {
        rrc_mac_get_sps_resource_rsp_t rsp;
        while (!stop.load()) {
            // i / 4 runs over subframes 5 to 9 and i & 1 over both slots, so each pass asks for
            // all ten slots of the frame twice.
            for (int i = 0; i < 20; ++i) {
                mac_rrc_get_sps_resource_req_t req{g.frame, static_cast<uint8_t>(5 + i / 4),
                                                   static_cast<uint8_t>(i & 1)};
                rrc.GetSpsResource(&req, &rsp);
                for (const sps_reosurce_info_t& e : rsp.info)
                    seen += e.isPresent && e.rnti == 0x300;
            }
        }
    });
    // The allocations run while the query runs: it has found the fixed meter before the first.
    while (seen.load() == 0)
        std::this_thread::yield();
    for (int round = 0; round < 20; ++round) {
        const uint16_t r = static_cast<uint16_t>(0x310 + round);
        chain(r, 0);
        // Triggers 20 frames before the queried frame, so that the new slots fall where the query
        // is reading. With g.frame 11 this is 891, and 891 + 20 wraps at 900 to 11.
        rrc.m_frame = g.frame > 20 ? g.frame - 20 : g.frame + 880;
        // The result does not matter here. Refused or not, the writes to the map run beside the
        // query.
        alloc(r, 2);
        out_of([&] { rrc.release_sps_resource__with_rnti(r, 0); });
        // The context goes after its slots, so no item names a device that no longer exists.
        out_of([&] { rrc.RemoveRrcContext(r, 0, __FILE__, __LINE__); });
    }
    stop = true;
    phy.join();
    EXPECT_GT(seen.load(), 0);
}

}  // namespace
