// Random interleavings of the device procedures against stand-in neighbours that now and then
// fail or stay silent: whatever happened, with the queues empty the contexts, the resource map
// and the meter counts agree, and once everything is released nothing is left.
#include <random>
#include <set>

#include "mw_alloc.h"
#include "rrc_stack.h"

namespace {

// Adds two tools for the random walk to the RRC fixture: check() compares the tables with each
// other after a step, and pick() chooses the device the next step acts on. check() relies on the
// step having run to its end, since midway through a procedure the tables may rightly disagree.
class RrcLifecycleTest : public RrcStackTest {
protected:
    // Every resource of the map belongs to a device that has a context; no context names a
    // parent that is gone; every meter bearer is counted and its slots are its own.
    void check(int step) {
        // The contexts alive now, by address. A parent pointer is merely looked up in this set and
        // not followed, so one left behind by a freed context is reported instead of read.
        std::set<const RrcContext*> live;
        for (int r = 0; r < RRC_MAX_CONTEXT; ++r)
            if (RrcContext* c = ctxt(static_cast<uint16_t>(r)))
                live.insert(c);
        GatewayResourceMap& map = rrc.resource_map();
        // Holds in one direction: a used entry needs a context, while an unused entry passes
        // whatever rnti it still carries. The step is streamed before std::hex so that it prints
        // in decimal.
        auto owned = [&](uint8_t used, uint16_t rnti, const char* what) {
            EXPECT_TRUE(!used || rrc.IsPresentRrcContext(rnti))
                << "step " << step << " " << what << " of 0x" << std::hex << rnti;
        };
        for (const SrResource& e : map.m_srEntity)
            for (const SrShift& s : e.m_srShift)
                owned(s.m_used, s.m_crnti, "SR");
        for (const CqiResource& e : map.m_cqiEntity)
            owned(e.m_used, e.m_crnti, "CQI");
        for (const CqiResource& e : map.m_cqiRelayEntity)
            owned(e.m_used, e.m_crnti, "relay CQI");
        // Relay SR entries live in two separate arrays, and both the device in m_crnti and the one
        // in m_end_rnti must still have a context. Listed together the arrays decay to pointers,
        // hence the explicit length.
        for (const SrResource* arr : {map.m_srRelayEntity, map.m_srRelayEntity_odd}) {
            for (int i = 0; i < MAX_SR_RELAY_ENTITY; ++i) {
                for (const SrShift& s : arr[i].m_srShift) {
                    owned(s.m_used, s.m_crnti, "relay SR");
                    owned(s.m_used, s.m_end_rnti, "relay SR end");
                }
            }
        }
        for (int f = 0; f < SPS_MAX_FRAMES; ++f)
            for (int i = 0; i < SPS_MAIN_SUBFRAMES; ++i)
                for (int sl = 0; sl < 2; ++sl)
                    for (int car = 0; car < SPS_CARRIERS; ++car) {
                        const GatewaySlotItem& it = map.main()[f][i][sl][car];
                        owned(it.m_used, it.m_crnti, "SPS slot");
                    }
        // A lent relay-link carrier belongs to a device there is a context for.
        for (const RelayLinkResourceItem& car : map.m_rrcRLR.m_rlr_car) {
            if (!car.m_allocated)
                continue;
            // The carrier is looked up by equipment id and its rnti is compared as well. If
            // equipment 0xA005 came back under rnti 0x15 while its carrier still named 0x12, a
            // context would be found but the check would fail.
            const RrcContext* c = rrc.IsRrcContext(car.m_equip_id);
            EXPECT_TRUE(c != nullptr && c->m_crnti == car.m_rnti)
                << "step " << step << " relay-link carrier of 0x" << std::hex << car.m_rnti;
        }
        for (const RrcContext* c : live) {
            EXPECT_TRUE(c->m_relay_parent_ctxt == nullptr || live.count(c->m_relay_parent_ctxt))
                << "step " << step << " parent of 0x" << std::hex << c->m_crnti;
            // Counts bearers in any state, so m_num_of_total_meter has to include meters whose
            // registration is still under way.
            int meters = 0;
            for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc)
                meters += c->m_radioBearer[lc] != nullptr ? 1 : 0;
            // A registered meter's slots are its own in the map.
            for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc) {
                const RadioBearer* rb = c->m_radioBearer[lc];
                // A bearer that is not completely registered counts as a meter above but is exempt
                // from the slot check.
                if (rb == nullptr || rb->m_state != _completely_register)
                    continue;
                // Bearers are indexed by LCID and SPS records from zero, so the bearer at
                // RRC_FIRST_METER_LCID belongs to record 0. The meter id must match too, or the
                // record is a leftover of another meter.
                const MeterSPSInfo* ms = c->m_meterSPS[lc - RRC_FIRST_METER_LCID];
                EXPECT_TRUE(ms != nullptr && ms->m_meterID == rb->m_meterID)
                    << "step " << step << " record of lcid " << lc;
                if (ms != nullptr)
                    slots_in_map(c->m_crnti, *ms);
            }
            EXPECT_EQ(c->m_num_of_total_meter, meters)
                << "step " << step << " meters of 0x" << std::hex << c->m_crnti;
        }
    }

    // A context picked at random among those that pass keep, or null.
    template <typename Keep>
    RrcContext* pick(std::mt19937& rng, Keep keep) {
        // Candidates are collected in rnti order, not by address, so the same draw picks the same
        // device in another run. With no candidate nothing is drawn and null is returned, which
        // callers have to test for.
        std::vector<RrcContext*> all;
        for (int r = 0; r < RRC_MAX_CONTEXT; ++r)
            if (RrcContext* c = ctxt(static_cast<uint16_t>(r)))
                if (keep(*c))
                    all.push_back(c);
        if (all.empty())
            return nullptr;
        // int draws: the same walk on 32- and 64-bit builds.
        return all[static_cast<size_t>(
            std::uniform_int_distribution<int>(0, static_cast<int>(all.size()) - 1)(rng))];
    }
};

TEST_F(RrcLifecycleTest, RandomInterleavingsLeaveTheTableAndTheMapConsistent) {
    layout(0);
    // Snapshot of the five allocation counters of the resource map, taken once before the walk and
    // again after everything is released.
    const auto map_start = [this] {
        GatewayResourceMap& m = rrc.resource_map();
        return std::vector<int>{m.m_totalSrShiftAllocCount, m.m_cqiAllocCount,
                                m.m_cqiRelayAllocCount, m.m_totalSrRelayShiftAllocCount,
                                m.m_totalSrRelayShiftAllocCount_odd};
    };
    const std::vector<int> start = map_start();
    // Baselines for the two allocators. They are taken after the layout is set, so what the
    // fixture itself holds is not mistaken for a leak.
    const uint32_t semi = mw_alloc_outstanding(MW_ALLOC_SEMI);
    const uint32_t dyn = mw_alloc_outstanding(MW_ALLOC_DYNAMIC);
    // The fixed seed makes the walk repeatable: the step number in a failure message leads to the
    // same state on the next run with the same library. An added or removed draw changes
    // everything after it.
    std::mt19937 rng(20261219);
    // Draws 0 to 99, so chance(10) is true for ten of the hundred values.
    auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
    };
    // Yields 0 to n - 1, so n must be at least 1.
    auto any = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // Requests whose stand-in may fail or stay silent; the release chain always answers.
    const uint16_t faulty[] = {RRC_RLC_CONFIG_REQ,
                               RRC_PDCP_CONFIG_REQ,
                               RRC_PDCP_METER_INFO_REQ,
                               RRC_RLC_METER_INFO_REQ,
                               RRC_MAC_DEDICATED_CONFIG_REQ,
                               RRC_PDCP_METER_ADD_REQ,
                               RRC_RLC_METER_ADD_REQ,
                               RRC_PDCP_METER_DEL_REQ,
                               RRC_RLC_METER_DEL_REQ,
                               RRC_PDCP_PDU_REQ,
                               RRC_RLC_PDU_REQ,
                               RRC_PDCP_SUSPEND_REQ};
    // Grows by at most 4 in a step, so 600 steps end no higher than 0x1000 + 2400 = 6496. Ids are
    // therefore not reused, and 0xFFFF remains free to stand for a meter no device has.
    uint32_t meter_id = 0x1000;
    int rlr_asked = 0;
    // A device whose release has begun is neither idle nor connected here, so the steps that pick
    // through these two filters leave it alone.
    auto is_idle = [](const RrcContext& c) {
        return c.m_state != RRC_CONNECTED && c.m_release_state == 0;
    };
    auto is_connected = [](const RrcContext& c) {
        return c.m_state == RRC_CONNECTED && c.m_release_state == 0;
    };
    for (int step = 0; step < 600; ++step) {
        // Drops the fault of the previous step, so a neighbour misbehaves during one step at a
        // time.
        answers.clear();
        confirm_delivery = !chance(10);
        // One step in four has a faulty neighbour, split evenly between failing and silent, about
        // one in eight for either.
        if (chance(25))
            answer(faulty[any(static_cast<int>(sizeof(faulty) / sizeof(faulty[0])))],
                   chance(50) ? Answer::fail : Answer::silent);
        // Thirteen outcomes: attaching and M7 own two each and so come up twice as often as the
        // others, which keeps devices and meters coming in while other steps remove them.
        switch (any(13)) {
            case 0:
            case 1: {  // a direct device asks; equipment ids repeat now and then
                // Rntis run from 0x10 to 0x2F and equipment ids from 0xA000 to 0xA027. The two are
                // drawn apart, so equipment that already has a context can ask again under another
                // rnti. An rnti in use is left alone.
                const uint16_t rnti = static_cast<uint16_t>(0x10 + any(32));
                if (!rrc.IsPresentRrcContext(rnti))
                    attach(rnti, 0xA000u + static_cast<uint32_t>(any(40)));
                break;
            }
            case 2: {  // a device behind a connected relay asks
                // Limiting the relays to depths 0 and 1 keeps the chains short. The new device's
                // request then arrives over the relay's own rnti.
                RrcContext* relay = pick(rng, [&](const RrcContext& c) {
                    return is_connected(c) && c.m_tier_depth < 2;
                });
                if (relay != nullptr) {
                    RrcConnectionReq r =
                        m5r(relay->m_crnti, 0xB000u + static_cast<uint32_t>(any(40)));
                    dedicated(relay->m_crnti, r);
                }
                break;
            }
            case 3:
            case 4: {  // M7 with up to three meters
                RrcContext* c = pick(rng, is_idle);
                if (c != nullptr) {
                    // Takes zero to three meters with ids from meter_id on. Advancing by 4
                    // whatever the number leaves the next request with fresh ids.
                    RrcConnectionConfigurationComplete m =
                        m7(c->m_crnti, any(4), meter_id, c->m_tier_depth > 0);
                    meter_id += 4;
                    dedicated(c->m_crnti, m);
                }
                break;
            }
            case 5: {  // more meters
                RrcContext* c = pick(rng, is_connected);
                if (c != nullptr) {
                    MeterRegisterRequest m;
                    m.m_crnti = c->m_crnti;
                    m.m_numOfMeter = static_cast<uint16_t>(1 + any(2));
                    for (int i = 0; i < m.m_numOfMeter; ++i)
                        m.m_meter[i].meterId = meter_id++;
                    dedicated(c->m_crnti, m);
                }
                break;
            }
            case 6: {  // meters leave, sometimes with one the device lacks
                RrcContext* c = pick(rng, is_connected);
                if (c != nullptr) {
                    MeterDeregisterRequest m;
                    m.m_endDevRnti = c->m_crnti;
                    for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc)
                        if (c->m_radioBearer[lc] != nullptr && chance(50))
                            m.m_meter[m.m_numOfMeter++].meterId = c->m_radioBearer[lc]->m_meterID;
                    // Adds the unknown id when no meter was picked, so the request is not empty,
                    // and otherwise in 15 of 100 cases, which mixes known and unknown meters in
                    // one message.
                    if (m.m_numOfMeter == 0 || chance(15))
                        m.m_meter[m.m_numOfMeter++].meterId = 0xFFFF;
                    dedicated(c->m_crnti, m);
                }
                break;
            }
            case 7: {  // the device, DDC or a relay asks for a release
                // Accepts any context, one already being released included, so a second release
                // request can arrive in the middle of the first.
                RrcContext* c = pick(rng, [](const RrcContext&) { return true; });
                if (c == nullptr)
                    break;
                // Four ways to release. A draw of 2 for a device without a relay parent falls
                // through to the direct call at the end, so such devices take that way half the
                // time.
                const int how = any(4);
                if (how == 0) {
                    RrcReleaseRequest rq;
                    rq.m_crnti = c->m_crnti;
                    rq.m_cause = static_cast<uint8_t>(1 + any(2));
                    dedicated(c->m_crnti, rq);
                } else if (how == 1) {
                    ddc_rrc_release_req_t rq{c->m_crnti, {}};
                    run([&] {
                        rrc.ProcessMblk(rrc_test_block(DDC_RRC_RELEASE_REQ, &rq, sizeof(rq)));
                    });
                } else if (how == 2 && c->m_relay_parent_ctxt != nullptr) {
                    RrcDeviceReleaseRequired rq;
                    // The message names the child but travels over the relay's rnti, since it is
                    // the relay that asks.
                    rq.m_relay_crnti = c->m_relay_parent_ctxt->m_crnti;
                    rq.m_child_crnti = c->m_crnti;
                    dedicated(rq.m_relay_crnti, rq);
                } else {
                    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(c->m_crnti, 0); });
                }
                break;
            }
            case 8: {  // a re-establishment
                RrcContext* c = pick(rng, is_connected);
                if (c != nullptr) {
                    mac_rrc_reestablish_ind_t ind{c->m_crnti, 0, 0, c->m_equipmentId, 1, {}};
                    // This block goes straight to the handler instead of through ProcessMblk as in
                    // the release step, so the test gives it back itself after the call.
                    MwMsgBlock* b = rrc_test_block(MAC_RRC_REESTABLISH_IND, &ind, sizeof(ind));
                    run([&] {
                        rrc.rcv_mac_rrc_reestablish_ind(b);
                        b->Release();
                    });
                    mac_func.clear();
                    // In the remaining 30 of 100 cases the device does not complete, which leaves
                    // the re-establishment open for later steps and for the passing of time.
                    if (chance(70)) {
                        RrcReestablsihmentComplete rc;
                        rc.m_crnti = c->m_crnti;
                        common(c->m_crnti, rc);
                    }
                }
                break;
            }
            case 9: {  // the SPS watch at a device's first SPS frame
                // 0xFFFF stands for no first SPS frame, so those devices are left out. The watch
                // is then run at exactly the frame of the chosen device.
                RrcContext* c =
                    pick(rng, [](const RrcContext& k) { return k.m_first_sps_frame != 0xFFFF; });
                if (c != nullptr)
                    run([&] { rrc.proc_check_sps_rcv_zero_count(c->m_first_sps_frame); });
                break;
            }
            case 10:  // time goes by, sometimes long enough for the supervision
                // One time in five the clock jumps by 130000; otherwise it moves by 0 to 4950 in
                // steps of 50, so procedures are also met halfway.
                walk(chance(20) ? 130000 : static_cast<uint32_t>(50 * any(100)));
                break;
            case 11: {  // a relay asks for a relay-link carrier for a device behind it
                RrcContext* c = pick(rng, [&](const RrcContext& k) {
                    return is_connected(k) && k.m_relay_parent_ctxt != nullptr;
                });
                if (c != nullptr) {
                    RelayLinkRscReq rq;
                    rq.m_target_rnti = c->m_crnti;
                    rq.m_dl = static_cast<uint8_t>(any(2));
                    dedicated(c->m_relay_parent_ctxt->m_crnti, rq);
                    // Feeds just the message of the last expectation, to tell a walk that did not
                    // ask for carriers from one whose requests went unanswered.
                    ++rlr_asked;
                }
                break;
            }
            default: {  // an M7 or meter request for a device that is not there
                RrcConnectionConfigurationComplete m = m7(0x3FF, 1, meter_id++);
                dedicated(0x3FF, m);
                break;
            }
        }
        mac_func.clear();
        check(step);
        // Stops at the first inconsistent step, since later ones would mostly repeat the same
        // damage. The clean-up below still runs.
        if (HasFailure())
            break;
    }

    // Everything goes.
    answers.clear();
    // Faults are switched off for the clean-up, so whatever is left over afterwards is a leak and
    // not the result of a silent neighbour.
    confirm_delivery = true;
    run([&] {
        // Presence is asked right before each call, because releasing one device may change which
        // others still have a context.
        for (int r = 0; r < RRC_MAX_CONTEXT; ++r)
            if (rrc.IsPresentRrcContext(static_cast<uint16_t>(r)))
                rrc.proc_rrc_pdcp_rnti_release_req(static_cast<uint16_t>(r), 0);
    });
    // Gives timers and procedures still pending from the walk time to finish before the tables are
    // compared with their start.
    walk(300000);
    EXPECT_EQ(contexts(), 0u);
    // The allocation counters must be back at their start values: a higher one is a leak, a lower
    // one a resource given back twice.
    EXPECT_EQ(map_start(), start);
    EXPECT_EQ(items_used(), 0);
    for (const RelayLinkResourceItem& car : rrc.resource_map().m_rrcRLR.m_rlr_car)
        EXPECT_EQ(car.m_allocated, 0) << "relay-link carrier of 0x" << std::hex << car.m_rnti;
    // This pool must be back at its baseline exactly, while the dynamic one may exceed its own by
    // one history item per remembered equipment: three items leave dyn plus three times the item
    // size.
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_SEMI), semi);
    // The device history keeps every equipment that attached.
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC),
              dyn + rrc.m_deviceHistory.size() * sizeof(RrcDeviceHistoryItem));
    // The walk went through every procedure.
    EXPECT_GT(sent(0x405).size(), 20u);
    // Lower bounds, so that a walk in which little happened cannot pass. A new seed, other odds or
    // fewer steps may call for other numbers here.
    EXPECT_GT(sent(0x40C).size(), 5u);
    EXPECT_GT(sent(0x411).size(), 0u);
    EXPECT_GT(sent(0x400).size(), 5u);
    EXPECT_GT(sent(0x413).size(), 0u) << rlr_asked << " relay-link requests";
}

}  // namespace
