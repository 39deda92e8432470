// Releases, rejects, deregistrations and SPS reports against stand-in neighbours that answer:
// the release request and its chain down the layers, relay subtrees, the 25th device of the
// default map, meter deregistration in both directions, the device SPS report and the release
// of silent devices.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "mw_mutex.h"

#include "rrc_stack.h"

namespace {

class RrcReleaseTest : public RrcStackTest {
protected:
    // A connected device with meter bearers on channels 5 on, meter ids from 0x500.
    RrcContext* with_meters(uint16_t rnti, int n) {
        connect(rnti, 0xE000u + rnti);
        RrcContext* c = ctxt(rnti);
        for (int i = 0; i < n; ++i) {
            RadioBearer* rb = meter(c, 5 + i, static_cast<uint8_t>(3 + i), _completely_register);
            rb->m_meterID = 0x500u + static_cast<uint32_t>(i);
        }
        c->m_num_of_total_meter = static_cast<uint8_t>(n);
        air.clear();
        return c;
    }
    static MeterDeregisterRequest dereg(uint16_t rnti, std::vector<uint32_t> ids) {
        MeterDeregisterRequest m;
        m.m_endDevRnti = rnti;
        for (uint32_t id : ids)
            m.m_meter[m.m_numOfMeter++].meterId = id;
        return m;
    }
    // Relay 0x30 connected with two devices behind it (equipment 0xE031 and 0xE032).
    void relay_with_two_devices() {
        connect(0x30, 0xE030);
        for (uint32_t equip : {0xE031u, 0xE032u}) {
            RrcConnectionReq r = m5r(0x30, equip);
            dedicated(0x30, r);
            RrcConnectionConfigurationComplete c = m7(g_next_mac_rnti - 1, 0, 0, true);
            dedicated(0x30, c);
        }
    }
    size_t count(uint16_t id) const {
        return static_cast<size_t>(std::count(requests.begin(), requests.end(), id));
    }
};

TEST_F(RrcReleaseTest, ReleaseRequestRunsDownTheLayersAndLeavesNothing) {
    connect(0x21, 0xE021);
    const size_t free_blocks = MwMsgBlockPool::Instance()->FreeMsgBlocks();
    requests.clear();
    RrcReleaseRequest rq;
    rq.m_crnti = 0x21;
    rq.m_cause = 2;
    dedicated(0x21, rq);
    const std::vector<uint16_t> chain = {RRC_PDCP_PDU_REQ, RRC_PDCP_RNTI_RELEASE_REQ,
                                         RRC_RLC_RNTI_RELEASE_REQ, RRC_MAC_RELEASE_REQ,
                                         RRC_DDC_DEREG_IND};
    EXPECT_EQ(requests, chain);
    ASSERT_EQ(sent(0x40C).size(), 1u);
    RrcConnectionRelease rel;
    ASSERT_GT(rrc_decode_pdu(rel, sent(0x40C)[0].bytes.data(), sent(0x40C)[0].bytes.size()), 0);
    EXPECT_EQ(rel.m_cause, 2);
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(rrc.resource_map().SearchCqiResource(0x21), nullptr);
    EXPECT_EQ(rrc.resource_map().SearchSrEntity(0x21), nullptr);
    EXPECT_EQ(MwMsgBlockPool::Instance()->FreeMsgBlocks(), free_blocks);

    // Not confirmed: the release timer does it.
    confirm_delivery = false;
    connect(0x22, 0xE022);
    dedicated(0x22, rq);
    EXPECT_EQ(contexts(), 1u);
    walk(60000);
    EXPECT_EQ(contexts(), 0u);

    // Cause 1 while T330 runs: nothing is sent.
    connect(0x23, 0xE023);
    out_of([&] { rrc.start_T330(ctxt(0x23)); });
    air.clear();
    rq.m_cause = 1;
    EXPECT_TRUE(has(dedicated(0x23, rq), "is already running"));
    EXPECT_TRUE(air.empty());
}

// A device that asks to go is released whatever cause it names (the device role asks with 0,
// and the codec carries 0 to 3); only cause 1 asks for a re-establishment instead.
// DDC names the device it asks to release by its C-RNTI: its release acts only on a context
// DDC was told of. A release DDC sent for its device on 0x22 that comes once that device is gone
// and another is being set up on 0x22 releases nothing; once that one is registered with DDC,
// DDC's release is its own.
TEST_F(RrcReleaseTest, DdcsReleaseActsOnlyOnADeviceDdcWasToldOf) {
    connect(0x22, 0xE022);
    ASSERT_EQ(count_ddc(RRC_DDC_REG_IND), 1u);
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x22, 0); });
    ASSERT_EQ(ctxt(0x22), nullptr);
    attach(0x22, 0xE0B0);
    ASSERT_NE(ctxt(0x22), nullptr);
    air.clear();
    ddc_rrc_release_req_t go{0x22, {}};
    std::string out =
        run([&] { rrc.ProcessMblk(rrc_test_block(DDC_RRC_RELEASE_REQ, &go, sizeof(go))); });
    EXPECT_TRUE(has(out, "r=0x22 equip=0xe0b0 is no device DDC was told of, nothing released"))
        << out;
    EXPECT_TRUE(sent(0x40C).empty());
    ASSERT_NE(ctxt(0x22), nullptr);
    EXPECT_EQ(ctxt(0x22)->m_release_state, _rrc_no_releasing);
    RrcConnectionConfigurationComplete c = m7(0x22, 0);
    dedicated(0x22, c);
    ASSERT_EQ(count_ddc(RRC_DDC_REG_IND), 2u);
    out = run([&] { rrc.ProcessMblk(rrc_test_block(DDC_RRC_RELEASE_REQ, &go, sizeof(go))); });
    EXPECT_EQ(sent(0x40C).size(), 1u) << out;
    EXPECT_EQ(ctxt(0x22), nullptr);
}

TEST_F(RrcReleaseTest, AReleaseRequestOfAnyCauseReleasesTheDevice) {
    for (uint8_t cause : {0, 2, 3}) {
        SCOPED_TRACE(cause);
        connect(0x24, 0xE024);
        air.clear();
        RrcReleaseRequest rq;
        rq.m_crnti = 0x24;
        rq.m_cause = cause;
        const std::string out = dedicated(0x24, rq);
        ASSERT_EQ(sent(0x40C).size(), 1u) << out;
        RrcConnectionRelease rel;
        ASSERT_GT(rrc_decode_pdu(rel, sent(0x40C)[0].bytes.data(), sent(0x40C)[0].bytes.size()), 0);
        EXPECT_EQ(rel.m_cause, 2);
        EXPECT_EQ(has(out, "released with cause 2"), cause != 2) << out;
        EXPECT_EQ(contexts(), 0u);
    }
}

// One layer that never answers the release does not wedge the equipment: the chain's timer
// asks the silent layer once more (not the MAC, which is asked once for a C-RNTI) and sends the
// next request all the same, frees the device's resources and context, and a new connection
// request of the equipment kept meanwhile is admitted.
TEST_F(RrcReleaseTest, AReleaseALayerNeverAnswersIsForcedOnItsTimer) {
    const struct {
        uint16_t silent;
        std::vector<uint16_t> forced;  // what the expiry sets going, in id order
    } cases[] = {
        {RRC_PDCP_RNTI_RELEASE_REQ,
         {RRC_MAC_RELEASE_REQ, RRC_RLC_RNTI_RELEASE_REQ, RRC_PDCP_RNTI_RELEASE_REQ}},
        {RRC_RLC_RNTI_RELEASE_REQ, {RRC_MAC_RELEASE_REQ, RRC_RLC_RNTI_RELEASE_REQ}},
        {RRC_MAC_RELEASE_REQ, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.silent);
        answers.clear();
        connect(0x25, 0xE025);
        answer(k.silent, Answer::silent);
        run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x25, 0); });
        // A new attach of the equipment waits for the release.
        RrcConnectionReq again = m5(0x26, 0xE025);
        common(0x26, again);
        ASSERT_TRUE(rrc.IsPresentRrcContext(0x25));
        ASSERT_FALSE(rrc.IsPresentRrcContext(0x26));
        EXPECT_NE(rrc.resource_map().SearchCqiResource(0x25), nullptr);
        walk(RRC_REL_CHAIN_TIMEOUT - 1000);
        ASSERT_TRUE(rrc.IsPresentRrcContext(0x25));
        requests.clear();
        const std::string out = out_of([&] {
            for (uint32_t i = 0; i < MwTimer::TicksOf(1000); ++i)
                MwTimer::Instance()->Tick();
            drain();
            pump();
        });
        EXPECT_TRUE(has(out, "no release answer from")) << out;
        std::vector<uint16_t> down;
        for (uint16_t id : requests)
            if (id == RRC_PDCP_RNTI_RELEASE_REQ || id == RRC_RLC_RNTI_RELEASE_REQ ||
                id == RRC_MAC_RELEASE_REQ)
                down.push_back(id);
        std::sort(down.begin(), down.end());
        EXPECT_EQ(down, k.forced);
        EXPECT_FALSE(rrc.IsPresentRrcContext(0x25));
        EXPECT_EQ(rrc.resource_map().SearchCqiResource(0x25), nullptr);
        EXPECT_EQ(rrc.resource_map().SearchSrEntity(0x25), nullptr);
        ASSERT_TRUE(rrc.IsPresentRrcContext(0x26));
        answers.clear();
        run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x26, 0); });
        EXPECT_EQ(contexts(), 0u);
        age_out();
    }
}

// The MAC polls SR and CQI entries on the PHY thread under the PHY mutex while the RRC hands
// them out and takes them back: the RRC changes them under that mutex too (ThreadSanitizer).
TEST_F(RrcReleaseTest, SrAndCqiEntriesChangeUnderThePhyMutexTheMacPollsUnder) {
    MwMutex phy_mutex;
    RrcPorts ports = rrc.ports();
    ports.phy_mutex = &phy_mutex;
    rrc.SetPorts(ports);
    const GatewayResourceMap& map = rrc.resource_map();
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> polls{0};
    std::atomic<uint32_t> seen_sum{0};
    std::thread mac([&] {
        while (!stop.load()) {
            MwLockGuard hold(phy_mutex);
            uint32_t seen = 0;
            for (const SrResource& e : map.m_srEntity)
                seen += e.m_numOfShift;
            for (const CqiResource& e : map.m_cqiEntity)
                seen += e.m_used;
            seen_sum.store(seen, std::memory_order_relaxed);
            polls.fetch_add(1);
        }
    });
    // The rounds run while the poller polls: it has started before the first.
    while (polls.load() == 0)
        std::this_thread::yield();
    for (int round = 0; round < 3; ++round) {
        for (uint16_t r = 0x31; r < 0x35; ++r)
            connect(r, 0xE000u + r);
        EXPECT_EQ(contexts(), 4u);
        RrcReleaseRequest rq;
        rq.m_cause = 2;
        for (uint16_t r = 0x31; r < 0x35; ++r) {
            rq.m_crnti = r;
            dedicated(r, rq);
        }
        EXPECT_EQ(contexts(), 0u);
    }
    stop = true;
    mac.join();
    for (uint16_t r = 0x31; r < 0x35; ++r) {
        EXPECT_EQ(rrc.resource_map().SearchCqiResource(r), nullptr);
        EXPECT_EQ(rrc.resource_map().SearchSrEntity(r), nullptr);
    }
}

TEST_F(RrcReleaseTest, AReleasingDeviceTakesNoFurtherStep) {
    answer(RRC_PDCP_METER_INFO_REQ, Answer::silent);
    attach(0x28, 0xE028);
    answer(RRC_PDCP_RNTI_RELEASE_REQ, Answer::silent);
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x28, 0); });
    ASSERT_EQ(ctxt(0x28)->m_release_state, _rrc_releasing);
    requests.clear();
    // The chain's late answer, M7, more meters: logged and dropped.
    pdcp_rrc_meter_info_rsp_t late{0x28, 0, 0};
    run([&] { rrc.ProcessMblk(rrc_test_block(PDCP_RRC_METER_INFO_RSP, &late, sizeof(late))); });
    RrcConnectionConfigurationComplete c = m7(0x28, 0);
    EXPECT_TRUE(has(dedicated(0x28, c), "releasing, dropped"));
    MeterRegisterRequest more;
    more.m_crnti = 0x28;
    more.m_numOfMeter = 1;
    dedicated(0x28, more);
    EXPECT_TRUE(requests.empty());
    EXPECT_NE(ctxt(0x28)->m_state, RRC_CONNECTED);
    // Again asked to go: nothing more is sent; once PDCP answers, it goes.
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x28, 0); });
    EXPECT_TRUE(requests.empty());
    answers.clear();
    pdcp_rrc_rnti_release_rsp_t done{0x28, 0, 0};
    run([&] { rrc.ProcessMblk(rrc_test_block(PDCP_RRC_RNTI_RELEASE_RSP, &done, sizeof(done))); });
    EXPECT_EQ(contexts(), 0u);
}

TEST_F(RrcReleaseTest, ARelayGoesWithItsDevicesChildrenFirstAndOnce) {
    layout(0);
    relay_with_two_devices();
    ASSERT_EQ(contexts(), 3u);
    pdcp.clear();
    out_of([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x30, 0); });
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>(3, RRC_PDCP_RNTI_RELEASE_REQ));
    EXPECT_EQ(pdcp.rec<rrc_pdcp_rnti_release_req_t>(0).rnti, 0x300);
    EXPECT_EQ(pdcp.rec<rrc_pdcp_rnti_release_req_t>(1).rnti, 0x301);
    EXPECT_EQ(pdcp.rec<rrc_pdcp_rnti_release_req_t>(2).rnti, 0x30);
    // Again, or for a child already going: nothing more.
    out_of([&] {
        rrc.proc_rrc_pdcp_rnti_release_req(0x30, 0);
        rrc.proc_rrc_pdcp_rnti_release_req(0x301, 0);
    });
    EXPECT_EQ(pdcp.blocks.size(), 3u);
    run([] {});
    EXPECT_EQ(contexts(), 0u);
    GatewayResourceMap& map = rrc.resource_map();
    for (const CqiResource& e : map.m_cqiRelayEntity)
        EXPECT_EQ(e.m_used, 0);
    EXPECT_EQ(map.m_totalSrRelayShiftAllocCount + map.m_totalSrRelayShiftAllocCount_odd, 0);
}

// A device released with its relay is supervised as the relay is: a layer that never answers
// for the child alone does not keep it (and its relay resources) once the relay is gone.
TEST_F(RrcReleaseTest, ADeviceReleasedWithItsRelayIsForcedOnItsOwnTimer) {
    const uint16_t silents[] = {RRC_PDCP_RNTI_RELEASE_REQ, RRC_RLC_RNTI_RELEASE_REQ,
                                RRC_MAC_RELEASE_REQ};
    for (uint16_t silent : silents) {
        SCOPED_TRACE(silent);
        layout(0);
        g_next_mac_rnti = 0x300;
        device_answers.clear();
        connect(0x30, 0xE030);
        RrcConnectionReq r = m5r(0x30, 0xE031);
        dedicated(0x30, r);
        RrcConnectionConfigurationComplete c = m7(0x300, 0, 0, true);
        dedicated(0x30, c);
        ASSERT_EQ(contexts(), 2u);
        answer(silent, 0x300, Answer::silent);
        run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x30, 0); });
        EXPECT_FALSE(rrc.IsPresentRrcContext(0x30));
        ASSERT_TRUE(rrc.IsPresentRrcContext(0x300));
        int held = 0;
        for (const CqiResource& e : rrc.resource_map().m_cqiRelayEntity)
            held += e.m_used && e.m_crnti == 0x300 ? 1 : 0;
        EXPECT_EQ(held, 1);
        requests.clear();
        walk(RRC_REL_CHAIN_TIMEOUT);
        EXPECT_EQ(contexts(), 0u);
        // The layer that kept silent is asked once more.
        EXPECT_EQ(count(silent), 1u);
        GatewayResourceMap& map = rrc.resource_map();
        for (const CqiResource& e : map.m_cqiRelayEntity)
            EXPECT_EQ(e.m_used, 0);
        EXPECT_EQ(map.m_totalSrRelayShiftAllocCount + map.m_totalSrRelayShiftAllocCount_odd, 0);
    }
}

TEST_F(RrcReleaseTest, RelayAsksForItsChildAndOnlyForItsOwn) {
    layout(0);
    connect(0x31, 0xE031);
    connect(0x32, 0xE032);
    RrcConnectionReq r = m5r(0x31, 0xE033);
    dedicated(0x31, r);
    RrcConnectionConfigurationComplete c = m7(0x300, 0, 0, true);
    dedicated(0x31, c);
    ASSERT_EQ(contexts(), 3u);
    RrcDeviceReleaseRequired req;
    req.m_relay_crnti = 0x32;
    req.m_child_crnti = 0x300;
    air.clear();
    dedicated(0x32, req);  // not its relay
    req.m_child_crnti = 0x3FE;
    dedicated(0x31, req);  // no such child
    EXPECT_TRUE(air.empty());
    EXPECT_EQ(contexts(), 3u);
    req.m_child_crnti = 0x300;
    dedicated(0x31, req);
    ASSERT_EQ(sent(0x411).size(), 1u);
    EXPECT_EQ(sent(0x411)[0].rnti, 0x31);
    EXPECT_EQ(contexts(), 2u);
    EXPECT_FALSE(rrc.IsPresentRrcContext(0x300));
    EXPECT_EQ(ctxt(0x31)->m_T331, nullptr);
}

// A release command whose T331 runs names an earlier device on a C-RNTI: the device that has it
// now, asked to go through the same relay, gets its own command when that T331 ends.
TEST_F(RrcReleaseTest, AReleaseCommandForAnEarlierDeviceOnTheCrntiDoesNotReleaseTheNewOne) {
    layout(0);
    g_next_mac_rnti = 0x300;
    confirm_delivery = true;
    relay_with_two_devices();
    confirm_delivery = false;
    air.clear();
    RrcDeviceReleaseRequired req;
    req.m_relay_crnti = 0x30;
    req.m_child_crnti = 0x300;
    dedicated(0x30, req);
    ASSERT_EQ(sent(0x411).size(), 1u);
    const uint32_t t331 = ctxt(0x30)->m_timeout_T331;
    // The device goes its own way; another one comes on its C-RNTI behind the same relay.
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x300, 0); });
    ASSERT_FALSE(rrc.IsPresentRrcContext(0x300));
    g_next_mac_rnti = 0x300;
    confirm_delivery = true;
    RrcConnectionReq r = m5r(0x30, 0xE033);
    dedicated(0x30, r);
    RrcConnectionConfigurationComplete c = m7(0x300, 0, 0, true);
    dedicated(0x30, c);
    confirm_delivery = false;
    ASSERT_TRUE(rrc.IsPresentRrcContext(0x300));
    ASSERT_EQ(ctxt(0x300)->m_equipmentId, 0xE033u);
    const std::string out = dedicated(0x30, req);
    EXPECT_TRUE(has(out, "r=0x300 cmd=2 waits for T331 of r=0x30")) << out;
    walk(t331);
    ASSERT_EQ(sent(0x411).size(), 2u);
    EXPECT_EQ(sent(0x411)[1].rnti, 0x30);
    walk(t331);
    EXPECT_FALSE(rrc.IsPresentRrcContext(0x300));
}

// A relay takes one release command at a time: a second one asked for while the first's T331
// runs goes when that ends, confirmed or expired, and the device is released after all.
TEST_F(RrcReleaseTest, AReleaseCommandWaitsForTheRelaysT331) {
    enum Trigger { rel_cmd_timer, new_request };
    const struct {
        const char* what;
        Trigger second;
        bool confirmed;
    } cases[] = {
        {"release-command timer, confirmed", rel_cmd_timer, true},
        {"release-command timer, T331 expires", rel_cmd_timer, false},
        {"new connection request, confirmed", new_request, true},
        {"new connection request, T331 expires", new_request, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        layout(0);
        g_next_mac_rnti = 0x300;
        confirm_delivery = true;
        relay_with_two_devices();
        ASSERT_EQ(contexts(), 3u);
        confirm_delivery = false;
        air.clear();
        if (k.second == rel_cmd_timer) {
            out_of([&] { rrc.start_RelCmd_timer(ctxt(0x301)); });
            walk(RRC_REL_CMD_TIMEOUT - 2000);
        }
        RrcDeviceReleaseRequired req;
        req.m_relay_crnti = 0x30;
        req.m_child_crnti = 0x300;
        dedicated(0x30, req);
        ASSERT_EQ(sent(0x411).size(), 1u);
        ASSERT_NE(ctxt(0x30)->m_T331, nullptr);
        const uint32_t t331 = ctxt(0x30)->m_timeout_T331;
        std::string out;
        if (k.second == rel_cmd_timer) {
            out = out_of([&] {
                for (uint32_t i = 0; i < MwTimer::TicksOf(2000); ++i)
                    MwTimer::Instance()->Tick();
                drain();
                pump();
            });
        } else {
            RrcConnectionReq again = m5(0x40, 0xE032);
            out = common(0x40, again);
        }
        EXPECT_TRUE(has(out, "r=0x301 cmd=2 waits for T331 of r=0x30")) << out;
        EXPECT_EQ(sent(0x411).size(), 1u);
        // The first command ends; the second goes at once.
        auto end_t331 = [&] {
            if (!k.confirmed) {
                walk(t331);
                return;
            }
            rlc_rrc_report_cnf_t cnf{0x30, 0, 0, 17, 0, {}};
            run([&] { rrc.ProcessMblk(rrc_test_block(RLC_RRC_REPORT_CNF, &cnf, sizeof(cnf))); });
        };
        end_t331();
        EXPECT_FALSE(rrc.IsPresentRrcContext(0x300));
        ASSERT_EQ(sent(0x411).size(), 2u);
        RrcDeviceReleaseCommand cmd;
        ASSERT_GT(rrc_decode_pdu(cmd, sent(0x411)[1].bytes.data(), sent(0x411)[1].bytes.size()), 0);
        EXPECT_EQ(cmd.m_child_crnti, 0x301);
        EXPECT_EQ(sent(0x411)[1].rnti, 0x30);
        ASSERT_TRUE(rrc.IsPresentRrcContext(0x301));
        end_t331();
        EXPECT_FALSE(rrc.IsPresentRrcContext(0x301));
        EXPECT_EQ(sent(0x411).size(), 2u);
        EXPECT_EQ(rrc.IsPresentRrcContext(0x40), k.second == new_request);
        confirm_delivery = true;
        run([&] {
            rrc.proc_rrc_pdcp_rnti_release_req(0x30, 0);
            if (rrc.IsPresentRrcContext(0x40))
                rrc.proc_rrc_pdcp_rnti_release_req(0x40, 0);
        });
        EXPECT_EQ(contexts(), 0u);
    }
}

// A relay's confirmation of a device release command acts only while its T331 runs and only on
// the device the command was sent for: the C-RNTI may be another device's by then.
TEST_F(RrcReleaseTest, AReleaseCommandsLateConfirmationNeverReleasesTheNewHolderOfItsCrnti) {
    enum Way { t331_expires, released_meanwhile };
    const struct {
        const char* what;
        Way way;
        const char* line;
    } cases[] = {
        {"T331 expired first", t331_expires,
         "r=0x30 type=DeviceReleaseCommand T331 not running, nothing released"},
        {"the device went its own way while T331 ran", released_meanwhile,
         "r=0x300 is another device's now (equip=0xe0bb), nothing done"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        layout(0);
        g_next_mac_rnti = 0x300;
        confirm_delivery = true;
        relay_with_two_devices();
        ASSERT_EQ(contexts(), 3u);
        confirm_delivery = false;
        air.clear();
        RrcDeviceReleaseRequired req;
        req.m_relay_crnti = 0x30;
        req.m_child_crnti = 0x300;
        dedicated(0x30, req);
        ASSERT_EQ(sent(0x411).size(), 1u);
        ASSERT_NE(ctxt(0x30)->m_T331, nullptr);
        if (k.way == t331_expires)
            walk(ctxt(0x30)->m_timeout_T331);
        else
            run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x300, 0); });
        ASSERT_FALSE(rrc.IsPresentRrcContext(0x300));
        // The C-RNTI goes to a new direct device, which connects.
        confirm_delivery = true;
        connect(0x300, 0xE0BB);
        ASSERT_EQ(ctxt(0x300)->m_state, RRC_CONNECTED);
        requests.clear();
        ddc_seen.clear();
        rlc_rrc_report_cnf_t cnf{0x30, 0, 0, 17, 0, {}};
        const std::string out =
            run([&] { rrc.ProcessMblk(rrc_test_block(RLC_RRC_REPORT_CNF, &cnf, sizeof(cnf))); });
        EXPECT_TRUE(has(out, k.line)) << out;
        EXPECT_TRUE(requests.empty()) << out;
        EXPECT_TRUE(ddc_seen.empty());
        ASSERT_TRUE(rrc.IsPresentRrcContext(0x300));
        EXPECT_EQ(ctxt(0x300)->m_equipmentId, 0xE0BBu);
        EXPECT_EQ(ctxt(0x300)->m_state, RRC_CONNECTED);
        EXPECT_EQ(ctxt(0x30)->m_release_dev_rnti, 0);
        // The same confirmation again: it confirms nothing sent.
        EXPECT_TRUE(has(
            run([&] { rrc.ProcessMblk(rrc_test_block(RLC_RRC_REPORT_CNF, &cnf, sizeof(cnf))); }),
            "r=0x30 0x2406 of RLC answers no request open, absorbed"));
        EXPECT_TRUE(requests.empty());
        EXPECT_TRUE(rrc.IsPresentRrcContext(0x300));
        run([&] {
            rrc.proc_rrc_pdcp_rnti_release_req(0x30, 0);
            rrc.proc_rrc_pdcp_rnti_release_req(0x300, 0);
        });
        EXPECT_EQ(contexts(), 0u);
    }
}

// A layer's release answer that comes after its chain was forced and the context freed starts
// nothing, whatever device holds the C-RNTI by then: not one being set up or connected, nor one
// being released that waits for another layer's answer; that device's own release goes on.
TEST_F(RrcReleaseTest, ALateReleaseAnswerNeverStripsTheNewHolderOfItsCrnti) {
    const struct {
        uint16_t silent;  // the request the layer leaves unanswered
        uint16_t late;    // its answer, which comes late
        bool new_one_releasing;
        size_t open;  // the old context's requests of that layer left open
    } cases[] = {
        {RRC_PDCP_RNTI_RELEASE_REQ, PDCP_RRC_RNTI_RELEASE_RSP, false, 2},
        {RRC_RLC_RNTI_RELEASE_REQ, RLC_RRC_RNTI_RELEASE_RSP, true, 2},
        {RRC_MAC_RELEASE_REQ, MAC_RRC_RELEASE_RSP, true, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.late);
        device_answers.clear();
        connect(0x25, 0xE025);
        answer(k.silent, 0x25, Answer::silent);
        run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x25, 0); });
        walk(RRC_REL_CHAIN_TIMEOUT);
        ASSERT_FALSE(rrc.IsPresentRrcContext(0x25));
        device_answers.clear();
        connect(0x25, 0xE0BB);
        ASSERT_EQ(ctxt(0x25)->m_state, RRC_CONNECTED);
        if (k.new_one_releasing) {
            answer(RRC_PDCP_RNTI_RELEASE_REQ, 0x25, Answer::silent);
            run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x25, 0); });
        }
        requests.clear();
        ddc_seen.clear();
        pdcp_rrc_rnti_release_rsp_t rsp{0x25, 0, 0};
        ASSERT_EQ(static_cast<size_t>(rrc.asked().count_of(0x25, k.late)), k.open);
        std::string out;
        for (size_t i = 0; i < k.open; ++i)
            out += run([&] { rrc.ProcessMblk(rrc_test_block(k.late, &rsp, sizeof(rsp))); });
        EXPECT_EQ(count_of(out, "answers a context gone"), k.open) << out;
        EXPECT_TRUE(requests.empty()) << out;
        ASSERT_TRUE(rrc.IsPresentRrcContext(0x25));
        EXPECT_EQ(ctxt(0x25)->m_equipmentId, 0xE0BBu);
        EXPECT_NE(rrc.resource_map().SearchCqiResource(0x25), nullptr);
        EXPECT_NE(rrc.resource_map().SearchSrEntity(0x25), nullptr);
        // Its own release goes down the layers once PDCP answers it.
        device_answers.clear();
        if (!k.new_one_releasing)
            run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x25, 0); });
        else
            run([&] {
                rrc.ProcessMblk(rrc_test_block(PDCP_RRC_RNTI_RELEASE_RSP, &rsp, sizeof(rsp)));
            });
        EXPECT_EQ(count(RRC_MAC_RELEASE_REQ), 1u);
        EXPECT_EQ(count_ddc(RRC_DDC_DEREG_IND), 1u);
        EXPECT_EQ(contexts(), 0u);
    }
}

// The forced chain asks the silent layer once more: a slow layer then answers twice, and
// neither answer starts a chain of its own, also not for a new device already taking the C-RNTI.
TEST_F(RrcReleaseTest, ASlowLayerAnsweringTheForcedChainTwiceRunsNoSecondChain) {
    connect(0x25, 0xE025);
    answer(RRC_PDCP_RNTI_RELEASE_REQ, 0x25, Answer::silent);
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x25, 0); });
    walk(RRC_REL_CHAIN_TIMEOUT);
    ASSERT_FALSE(rrc.IsPresentRrcContext(0x25));
    ASSERT_EQ(pdcp.blocks.size(), 0u);
    // A new device's request is served meanwhile; PDCP has not come to its configuration.
    device_answers.clear();
    answer(RRC_PDCP_CONFIG_REQ, 0x25, Answer::silent);
    attach(0x25, 0xE0BB);
    ASSERT_TRUE(rrc.IsPresentRrcContext(0x25));
    requests.clear();
    pdcp_rrc_rnti_release_rsp_t rsp{0x25, 0, 0};
    std::string out;
    for (int i = 0; i < 2; ++i)
        out += run(
            [&] { rrc.ProcessMblk(rrc_test_block(PDCP_RRC_RNTI_RELEASE_RSP, &rsp, sizeof(rsp))); });
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n') > 0, true);
    EXPECT_EQ(count_of(out, "r=0x25 0x3403 of PDCP answers a context gone"), 2u) << out;
    EXPECT_TRUE(requests.empty()) << out;
    ASSERT_TRUE(rrc.IsPresentRrcContext(0x25));
    EXPECT_EQ(ctxt(0x25)->m_equipmentId, 0xE0BBu);
    // A third answer has no release to belong to.
    out =
        run([&] { rrc.ProcessMblk(rrc_test_block(PDCP_RRC_RNTI_RELEASE_RSP, &rsp, sizeof(rsp))); });
    EXPECT_TRUE(has(out, "r=0x25 0x3403 of PDCP answers no request open, absorbed")) << out;
    EXPECT_TRUE(requests.empty()) << out;
    device_answers.clear();
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x25, 0); });
    EXPECT_EQ(contexts(), 0u);
}

// A second release command waits for the relay's T331; when that ends, a waiting device that is
// already being released meanwhile gets no command of its own.
TEST_F(RrcReleaseTest, AWaitingReleaseCommandSkipsADeviceAlreadyBeingReleased) {
    layout(0);
    relay_with_two_devices();
    confirm_delivery = false;
    air.clear();
    RrcDeviceReleaseRequired req;
    req.m_relay_crnti = 0x30;
    for (uint16_t child : {0x300, 0x301}) {
        req.m_child_crnti = child;
        dedicated(0x30, req);
    }
    ASSERT_EQ(sent(0x411).size(), 1u);
    ASSERT_EQ(ctxt(0x301)->m_release_cmd_waiting, 2);
    answer(RRC_PDCP_RNTI_RELEASE_REQ, 0x301, Answer::silent);
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x301, 0); });
    ASSERT_EQ(ctxt(0x301)->m_release_state, _rrc_releasing);
    rlc_rrc_report_cnf_t cnf{0x30, 0, 0, 17, 0, {}};
    run([&] { rrc.ProcessMblk(rrc_test_block(RLC_RRC_REPORT_CNF, &cnf, sizeof(cnf))); });
    EXPECT_FALSE(rrc.IsPresentRrcContext(0x300));
    EXPECT_EQ(sent(0x411).size(), 1u);
    EXPECT_EQ(ctxt(0x30)->m_T331, nullptr);
    EXPECT_EQ(ctxt(0x301)->m_release_cmd_waiting, 0);
    device_answers.clear();
    confirm_delivery = true;
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x30, 0); });
    walk(RRC_REL_CHAIN_TIMEOUT);
    EXPECT_EQ(contexts(), 0u);
}

// A relayed connection request comes only through a relay that stays: one through a relay being
// released is dropped, and one that waited for an old context's release goes on only through
// the relay it came by, not through another device that took the relay's C-RNTI meanwhile.
TEST_F(RrcReleaseTest, ARelayedRequestGoesOnOnlyThroughTheRelayItCameBy) {
    layout(0);
    connect(0x30, 0xE030);
    answer(RRC_PDCP_RNTI_RELEASE_REQ, 0x30, Answer::silent);
    run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x30, 0); });
    RrcConnectionReq r = m5r(0x30, 0xE0CC);
    EXPECT_TRUE(has(dedicated(0x30, r), "rcvConnectionRequest] r=0x30 releasing, dropped"));
    EXPECT_EQ(rrc.IsRrcContext(0xE0CC), nullptr);
    EXPECT_EQ(contexts(), 1u);
    device_answers.clear();
    walk(RRC_REL_CHAIN_TIMEOUT);
    ASSERT_EQ(contexts(), 0u);
    // PDCP never answers that release: its requests end before the C-RNTI is used again.
    age_out();

    for (bool relay_replaced : {false, true}) {
        SCOPED_TRACE(relay_replaced);
        g_next_mac_rnti = 0x300;
        device_answers.clear();
        connect(0x30, 0xE030);
        // The equipment is still known as a direct device whose release waits for PDCP.
        connect(0x21, 0xE0CC);
        answer(RRC_PDCP_RNTI_RELEASE_REQ, 0x21, Answer::silent);
        dedicated(0x30, r);
        ASSERT_EQ(ctxt(0x21)->m_is_rrc_conn_request, 1);
        if (relay_replaced) {
            run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x30, 0); });
            connect(0x30, 0xE0DD);
        }
        pdcp_rrc_rnti_release_rsp_t rsp{0x21, 0, 0};
        const std::string out = run(
            [&] { rrc.ProcessMblk(rrc_test_block(PDCP_RRC_RNTI_RELEASE_RSP, &rsp, sizeof(rsp))); });
        EXPECT_FALSE(rrc.IsPresentRrcContext(0x21));
        RrcContext* child = rrc.IsRrcContext(0xE0CC);
        if (relay_replaced) {
            EXPECT_TRUE(has(out, "r=0x30 is another device's now (equip=0xe0dd), nothing done"))
                << out;
            EXPECT_EQ(child, nullptr);
        } else {
            ASSERT_NE(child, nullptr) << out;
            EXPECT_EQ(child->m_relay_parent_ctxt, ctxt(0x30));
        }
        device_answers.clear();
        run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x30, 0); });
        EXPECT_EQ(contexts(), 0u);
    }
}

// A relayed connection request through a relay being released is refused before anything is
// done for it, whatever the device has: nothing is made, and an older context of the equipment
// (direct, or behind another relay) is neither released nor holds the request.
TEST_F(RrcReleaseTest, ARequestThroughAReleasingRelayTouchesNoOldContext) {
    layout(0);
    enum Old { none, direct, behind_another_relay };
    for (Old old : {none, direct, behind_another_relay}) {
        SCOPED_TRACE(old);
        device_answers.clear();
        connect(0x30, 0xE030);
        uint16_t had = 0;
        if (old == direct) {
            connect(0x21, 0xE0CC);
            had = 0x21;
        } else if (old == behind_another_relay) {
            connect(0x31, 0xE031);
            RrcConnectionReq first = m5r(0x31, 0xE0CC);
            dedicated(0x31, first);
            had = static_cast<uint16_t>(g_next_mac_rnti - 1);
            RrcConnectionConfigurationComplete c = m7(had, 0, 0, true);
            dedicated(0x31, c);
            ASSERT_EQ(ctxt(had)->m_state, RRC_CONNECTED);
        }
        answer(RRC_PDCP_RNTI_RELEASE_REQ, 0x30, Answer::held);
        run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x30, 0); });
        requests.clear();
        air.clear();
        RrcConnectionReq r = m5r(0x30, 0xE0CC);
        const std::string out = dedicated(0x30, r);
        EXPECT_TRUE(has(out, "r=0x30 releasing, dropped")) << out;
        EXPECT_EQ(count(RRC_PDCP_RNTI_RELEASE_REQ), 0u) << out;
        EXPECT_TRUE(sent(0x411).empty()) << out;
        RrcContext* c = rrc.IsRrcContext(0xE0CC);
        if (old == none) {
            EXPECT_EQ(c, nullptr);
        } else if (c == nullptr) {
            ADD_FAILURE() << "the old context went";
        } else {
            EXPECT_EQ(c->m_crnti, had);
            EXPECT_EQ(c->m_release_state, _rrc_no_releasing);
            EXPECT_EQ(c->m_is_rrc_conn_request, 0);
        }
        device_answers.clear();
        answer_held();
        run([&] {
            for (int k = 0; k < RRC_MAX_CONTEXT; ++k)
                if (rrc.IsPresentRrcContext(static_cast<uint16_t>(k)))
                    rrc.proc_rrc_pdcp_rnti_release_req(static_cast<uint16_t>(k), 0);
        });
        EXPECT_EQ(contexts(), 0u);
    }
}

TEST_F(RrcReleaseTest, RelayLinkCarriersAreLentAndTakenBack) {
    layout(0);
    connect(0x34, 0xE034);
    connect(0x35, 0xE035);
    RrcConnectionReq r = m5r(0x34, 0xE036);
    dedicated(0x34, r);
    RrcConnectionConfigurationComplete c = m7(0x300, 0, 0, true);
    dedicated(0x34, c);
    ASSERT_EQ(ctxt(0x300)->m_state, RRC_CONNECTED);
    RelayLinkResource& rlr = rrc.resource_map().m_rrcRLR;
    air.clear();
    RelayLinkRscReq req;
    req.m_target_rnti = 0x300;
    req.m_dl = 1;
    dedicated(0x35, req);  // not on the device's path
    EXPECT_TRUE(air.empty());
    dedicated(0x34, req);
    ASSERT_EQ(sent(0x413).size(), 1u);
    EXPECT_EQ(sent(0x413)[0].rnti, 0x34);
    RelayLinkRscCmd cmd;
    ASSERT_GT(rrc_decode_pdu(cmd, sent(0x413)[0].bytes.data(), sent(0x413)[0].bytes.size()), 0);
    EXPECT_EQ(cmd.m_target_rnti, 0x300);
    EXPECT_GT(cmd.m_num_of_frame, 0);
    EXPECT_TRUE(out_of([&] { EXPECT_TRUE(rlr.is_exist_rlr(0x300)); }).size() > 0u);
    RelayLinkRscEnd end;
    end.m_target_rnti = 0x300;
    end.m_alloc_seq = cmd.m_alloc_seq;
    dedicated(0x34, end);
    out_of([&] { EXPECT_FALSE(rlr.is_exist_rlr(0x300)); });

    // Every carrier lent: carrier -1 and no command.
    for (RelayLinkResourceItem& it : rlr.m_rlr_car)
        it.m_allocated = it.m_valid;
    air.clear();
    EXPECT_TRUE(has(dedicated(0x34, req), "alloc_rlr err ca=-1"));
    EXPECT_TRUE(air.empty());
    for (RelayLinkResourceItem& it : rlr.m_rlr_car)
        it.m_allocated = 0;
}

TEST_F(RrcReleaseTest, TheDeviceOneBeyondTheDefaultMapIsRejected) {
    const uint16_t n = static_cast<uint16_t>(rrc.resource_map().m_maxDevNum);
    ASSERT_GE(n, 24);
    for (uint16_t r = 0x40; r < 0x40 + n; ++r)
        attach(r, 0xE000u + r);
    EXPECT_TRUE(sent(0x40D).empty());
    const uint16_t last = static_cast<uint16_t>(0x40 + n);
    attach(last, 0xE000u + last);
    ASSERT_EQ(sent(0x40D).size(), 1u);
    RrcConnectionReject rej;
    ASSERT_GT(rrc_decode_pdu(rej, sent(0x40D)[0].bytes.data(), sent(0x40D)[0].bytes.size()), 0);
    EXPECT_EQ(rej.m_crnti, last);
    EXPECT_EQ(tl.tx_message.conn_reject_cnt, 1);
    // Delivered: gone, with the CQI resource it had found.
    EXPECT_FALSE(rrc.IsPresentRrcContext(last));
    EXPECT_EQ(rrc.resource_map().SearchCqiResource(last), nullptr);
    // Not delivered: the release timer.
    confirm_delivery = false;
    attach(last + 1, 0xE001u + last);
    EXPECT_TRUE(rrc.IsPresentRrcContext(last + 1));
    walk(60000);
    EXPECT_FALSE(rrc.IsPresentRrcContext(last + 1));
}

// A device's meters and its registration are the device's own: a message naming another
// device is taken only from that device or a relay it is behind; a stranger's is dropped.
TEST_F(RrcReleaseTest, AMessageNamingAnotherDeviceActsOnlyFromItsPath) {
    layout(0);
    connect(0x27, 0xE027);
    RrcContext* victim = with_meters(0x28, 2);
    RrcConnectionReq r = m5r(0x28, 0xE029);
    dedicated(0x28, r);  // 0x300 behind 0x28, waiting for its M7
    ASSERT_EQ(contexts(), 3u);
    ASSERT_NE(ctxt(0x300)->m_timer_WF_M7, nullptr);
    MeterDeregisterRequest off = dereg(0x28, {0x500});
    MeterRegisterRequest more;
    more.m_crnti = 0x28;
    more.m_numOfMeter = 1;
    more.m_meter[0].meterId = 0x600;
    RrcConnectionConfigurationComplete c = m7(0x300, 0, 0, true);
    // 0x28 lost its link: suspended, T330 waits for its own re-establishment.
    out_of([&] { rrc.start_T330(victim); });
    victim->m_suspendState = _rrc_suspend;
    victim->m_is_reestablish_ind = 1;
    RrcReestablsihmentComplete reest;
    reest.m_crnti = 0x28;
    RrcConnectionReq behind_victim = m5r(0x28, 0xE02A);
    const struct {
        const char* what;
        uint16_t named;
        std::function<std::string()> from_stranger;
    } cases[] = {
        {"deregistration request", 0x28, [&] { return dedicated(0x27, off); }},
        {"meter register request", 0x28, [&] { return dedicated(0x27, more); }},
        {"M7", 0x300, [&] { return dedicated(0x27, c); }},
        {"re-establishment complete", 0x28, [&] { return common(0x27, reest); }},
        {"relayed connection request", 0x28, [&] { return dedicated(0x27, behind_victim); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        requests.clear();
        air.clear();
        const std::string out = k.from_stranger();
        char line[64];
        snprintf(line, sizeof(line), "r=0x27 is not on the path of r=0x%x, dropped", k.named);
        EXPECT_TRUE(has(out, line)) << out;
        EXPECT_TRUE(requests.empty());
    }
    for (int lc = 5; lc < 7; ++lc)
        EXPECT_EQ(victim->m_radioBearer[lc]->m_state, _completely_register) << lc;
    EXPECT_EQ(victim->m_radioBearer[7], nullptr);
    EXPECT_NE(ctxt(0x300)->m_timer_WF_M7, nullptr);
    EXPECT_NE(ctxt(0x300)->m_state, RRC_CONNECTED);
    EXPECT_NE(victim->m_T330, nullptr);
    EXPECT_EQ(victim->m_suspendState, _rrc_suspend);
    EXPECT_EQ(victim->m_is_reestablish_ind, 1);
    EXPECT_EQ(contexts(), 3u);
    EXPECT_EQ(rrc.IsRrcContext(0xE02A), nullptr);
    // Its own re-establishment complete resumes it.
    common(0x28, reest);
    EXPECT_EQ(victim->m_T330, nullptr);
    EXPECT_EQ(victim->m_suspendState, _rrc_not_suspend);
    // From the device itself and from the relay of the device behind it: taken.
    dedicated(0x28, off);
    EXPECT_EQ(victim->m_radioBearer[5], nullptr);
    dedicated(0x28, c);
    EXPECT_EQ(ctxt(0x300)->m_state, RRC_CONNECTED);
}

TEST_F(RrcReleaseTest, DeviceDeregistersItsMeters) {
    RrcContext* c = with_meters(0x60, 3);
    requests.clear();
    MeterDeregisterRequest m = dereg(0x60, {0x500, 0x502, 0x502});
    dedicated(0x60, m);
    EXPECT_EQ(count(RRC_PDCP_METER_DEL_REQ), 2u);
    EXPECT_EQ(count(RRC_RLC_METER_DEL_REQ), 2u);
    EXPECT_EQ(c->m_radioBearer[5], nullptr);
    EXPECT_NE(c->m_radioBearer[6], nullptr);
    EXPECT_EQ(c->m_radioBearer[7], nullptr);
    EXPECT_EQ(c->m_num_of_total_meter, 1);
    ASSERT_EQ(air.size(), 1u);
    MeterDeregisterComplete done;
    ASSERT_GT(rrc_decode_pdu(done, air[0].bytes.data(), air[0].bytes.size()), 0);
    ASSERT_EQ(done.m_numOfMeter, 2u);
    EXPECT_EQ(done.m_meter[0].meterId, 0x500u);
    EXPECT_EQ(done.m_meter[1].meterId, 0x502u);

    // A meter the device lacks: the red line, nothing marked, nothing sent; a later one works.
    requests.clear();
    air.clear();
    MeterDeregisterRequest bad = dereg(0x60, {0x501, 0x5FF});
    EXPECT_TRUE(has(dedicated(0x60, bad), "bearer_ctxt is NULL(rnti=0x060 meter_id=0x5ff)"));
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(c->m_radioBearer[6]->m_state, _completely_register);
    MeterDeregisterRequest ok = dereg(0x60, {0x501});
    dedicated(0x60, ok);
    EXPECT_EQ(c->m_radioBearer[6], nullptr);
    EXPECT_EQ(c->m_num_of_total_meter, 0);
    EXPECT_EQ(air.size(), 1u);
}

TEST_F(RrcReleaseTest, GatewayDeregistersMetersAndTheDeviceCompletes) {
    RrcContext* c = with_meters(0x61, 2);
    const uint8_t ebs[] = {4, 9, 4};
    EXPECT_TRUE(has(out_of([&] { rrc.MakeMeterDeregisterCommand(0x61, 3, ebs); }),
                    "Meter Id is not existed(eb_id=0x9)"));
    run([] {});
    ASSERT_EQ(air.size(), 1u);
    MeterDeregisterCommand cmd;
    ASSERT_GT(rrc_decode_pdu(cmd, air[0].bytes.data(), air[0].bytes.size()), 0);
    ASSERT_EQ(cmd.m_numOfMeter, 1u);
    EXPECT_EQ(cmd.m_meter[0].meterId, 0x501u);
    air.clear();
    MeterDeregisterComplete done;
    done.m_endDevRnti = 0x61;
    done.m_meter[done.m_numOfMeter++].meterId = 0x501;
    dedicated(0x61, done);
    EXPECT_EQ(c->m_radioBearer[6], nullptr);
    EXPECT_NE(c->m_radioBearer[5], nullptr);
    EXPECT_EQ(c->m_num_of_total_meter, 1);
    EXPECT_EQ(c->m_recvDeregisterCmpltFlag, 0);
    EXPECT_TRUE(air.empty());
    // Completed: nothing supervises it any more.
    EXPECT_EQ(c->m_timer_DeregCmd, nullptr);
    uint32_t timeout = 0;
    out_of([&] { timeout = rrc.get_T330_timeout(); });
    walk(timeout);
    EXPECT_EQ(ctxt(0x61), c);
    EXPECT_EQ(c->m_release_state, _rrc_no_releasing);
}

// A deregistration the gateway commanded and the device never completes releases the device
// once its time is up: it might still send on the meters' slots otherwise.
TEST_F(RrcReleaseTest, ACommandedDeregistrationTheDeviceNeverCompletesReleasesIt) {
    RrcContext* c = with_meters(0x62, 2);
    const uint8_t ebs[] = {3};
    run([&] { rrc.MakeMeterDeregisterCommand(0x62, 1, ebs); });
    ASSERT_EQ(air.size(), 1u);
    ASSERT_NE(c->m_timer_DeregCmd, nullptr);
    uint32_t timeout = 0;
    out_of([&] { timeout = rrc.get_T330_timeout(); });
    walk(timeout - 1000);
    ASSERT_EQ(ctxt(0x62), c);
    const std::string out = out_of([&] {
        for (uint32_t i = 0; i < MwTimer::TicksOf(1000); ++i)
            MwTimer::Instance()->Tick();
        drain();
        pump();
    });
    EXPECT_TRUE(
        has(out, "r=0x62 equip=0xe062 never completed the meters' deregistration, released"))
        << out;
    EXPECT_EQ(ctxt(0x62), nullptr);
    EXPECT_EQ(items_of(0x62), 0);
}

// A device's own deregistration request that meets its complete of the gateway's command, in
// either order and also for the same meter, is one deletion answered with exactly one
// MeterDeregisterComplete once the meters of both have gone; a repeat of the request then
// finds its meter gone and gets none.
TEST_F(RrcReleaseTest, ADeviceRequestJoinedWithACommandedDeletionIsAnsweredOnce) {
    const struct {
        const char* what;
        bool request_first;
        uint32_t requested, commanded;
    } cases[] = {
        {"request, then complete", true, 0x500, 0x501},
        {"complete, then request", false, 0x500, 0x501},
        {"request, then complete of the same meter", true, 0x500, 0x500},
        {"complete, then request of the same meter", false, 0x500, 0x500},
    };
    auto completes = [&] {
        std::vector<MeterDeregisterComplete> out;
        for (const AirPdu& p : sent(0x400)) {
            MeterDeregisterComplete m;
            if (!p.bytes.empty() && p.bytes[0] == RRC_MSG_TYPE_METER_DEREGISTER_CPLT &&
                rrc_decode_pdu(m, p.bytes.data(), p.bytes.size()) > 0)
                out.push_back(m);
        }
        return out;
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        answers.clear();
        RrcContext* c = with_meters(0x63, 3);
        const uint8_t eb = static_cast<uint8_t>(3 + (k.commanded - 0x500));
        run([&] { rrc.MakeMeterDeregisterCommand(0x63, 1, &eb); });
        answer(RRC_PDCP_METER_DEL_REQ, Answer::held);
        MeterDeregisterRequest rq = dereg(0x63, {k.requested});
        MeterDeregisterComplete done;
        done.m_endDevRnti = 0x63;
        done.m_meter[done.m_numOfMeter++].meterId = k.commanded;
        if (k.request_first) {
            dedicated(0x63, rq);
            dedicated(0x63, done);
        } else {
            dedicated(0x63, done);
            dedicated(0x63, rq);
        }
        EXPECT_TRUE(completes().empty());
        answers.clear();
        answer_held();
        ASSERT_TRUE(held.empty());
        std::vector<MeterDeregisterComplete> got = completes();
        ASSERT_EQ(got.size(), 1u);
        bool listed = false;
        for (uint32_t i = 0; i < got[0].m_numOfMeter; ++i)
            listed = listed || got[0].m_meter[i].meterId == k.requested;
        EXPECT_TRUE(listed);
        EXPECT_EQ(c->GetRadioBearer(_opt_meter_id, k.requested), nullptr);
        EXPECT_EQ(c->GetRadioBearer(_opt_meter_id, k.commanded), nullptr);
        EXPECT_NE(c->GetRadioBearer(_opt_meter_id, 0x502), nullptr);
        EXPECT_EQ(c->m_num_of_total_meter, k.requested == k.commanded ? 2 : 1);
        // The repeat finds the meter gone.
        EXPECT_TRUE(has(dedicated(0x63, rq), "bearer_ctxt is NULL")) << k.what;
        EXPECT_EQ(completes().size(), 1u);
        run([&] { rrc.proc_rrc_pdcp_rnti_release_req(0x63, 0); });
        EXPECT_EQ(contexts(), 0u);
    }
}

TEST_F(RrcReleaseTest, SpsReportBitmapAndSequence) {
    RrcContext* c = with_meters(0x62, 3);
    c->m_radioBearer[5]->m_sps_result = sps_data_result_fail;     // eb 3
    c->m_radioBearer[6]->m_sps_result = sps_data_result_success;  // eb 4
    c->m_radioBearer[7]->m_sps_result = sps_data_result_fail;     // eb 5
    for (int i = 0; i < 5; ++i)
        run([&] { rrc.sndDeviceSpsResultInformation(c); });
    ASSERT_EQ(air.size(), 5u);
    const uint8_t want_sn[] = {0, 1, 2, 3, 0};
    for (size_t i = 0; i < air.size(); ++i) {
        RrcDeviceSpsResultInformation m;
        ASSERT_GT(rrc_decode_pdu(m, air[i].bytes.data(), air[i].bytes.size()), 0);
        EXPECT_EQ(m.m_result, 0x5u);
        EXPECT_EQ(m.m_sps_sn, want_sn[i]) << i;
        EXPECT_EQ(m.m_crnti, 0x62);
    }
}

// The silent-device watch follows the device's first meter: when meters go it moves to the
// first one left, and a device without meters is watched no more, whichever side deregistered.
TEST_F(RrcReleaseTest, TheSilentWatchFollowsTheFirstMeterLeft) {
    layout(0);
    // Five meters fill a frame of the map: the sixth sends in a later one.
    connect(0x65, 0xE065, 6, 0x990);
    RrcContext* c = ctxt(0x65);
    const uint16_t first = c->m_first_sps_frame;
    ASSERT_NE(first, 0xFFFF);
    ASSERT_GT(c->m_radioBearer[10]->m_numOfSlotGroup, 0);
    const uint16_t last = c->m_radioBearer[10]->m_rsc_block[0].frame;
    ASSERT_NE(last, first);
    MeterDeregisterRequest m = dereg(0x65, {0x990, 0x991, 0x992, 0x993, 0x994});
    dedicated(0x65, m);
    ASSERT_EQ(c->m_num_of_total_meter, 1);
    EXPECT_EQ(c->m_first_sps_frame, last);
    // The gateway takes the last one away.
    const uint8_t eb = c->m_radioBearer[10]->m_ebid;
    run([&] { rrc.MakeMeterDeregisterCommand(0x65, 1, &eb); });
    MeterDeregisterComplete done;
    done.m_endDevRnti = 0x65;
    done.m_meter[done.m_numOfMeter++].meterId = 0x995;
    dedicated(0x65, done);
    ASSERT_EQ(c->m_num_of_total_meter, 0);
    EXPECT_EQ(c->m_first_sps_frame, 0xFFFF);
    const uint32_t period = rrc._sps_period;
    for (uint32_t k = 0; k < 8; ++k)
        run([&] {
            rrc.proc_check_sps_rcv_zero_count(static_cast<int>(first + k * period));
            rrc.proc_check_sps_rcv_zero_count(static_cast<int>(last + k * period));
        });
    EXPECT_TRUE(rrc.IsPresentRrcContext(0x65));
}

// A period in which the MAC did not listen to every SPS slot of a device (the PHY lost the
// interval that asks for the reception: on a loaded board those of one frame every CQI period)
// is no silence of the device: the check neither counts nor forgives it, and the device goes
// only after four periods listened to in full without data.
TEST_F(RrcReleaseTest, APeriodTheMacMissedASlotOfIsNotCountedAsSilent) {
    layout(0);
    connect(0x66, 0xE066, 1, 0x9A0);
    RrcContext* c = ctxt(0x66);
    ASSERT_NE(c, nullptr);
    const uint16_t first = c->m_first_sps_frame;
    ASSERT_NE(first, 0xFFFF);
    const int period = static_cast<int>(rrc._sps_period);
    // The MAC's query of one slot, as the PHY thread makes it at the slot's first interval.
    auto query = [&](int frame, int subframe, int slot) {
        mac_rrc_get_sps_resource_req_t req{};
        req.frame = static_cast<uint16_t>(frame);
        req.subframe = static_cast<uint8_t>(subframe);
        req.slot = static_cast<uint8_t>(slot);
        rrc_mac_get_sps_resource_rsp_t rsp{};
        rrc.GetSpsResource(&req, &rsp);
        int mine = 0;
        for (const sps_reosurce_info_t& e : rsp.info)
            mine += e.isPresent && e.rnti == 0x66 ? 1 : 0;
        return mine;
    };
    struct At {
        int frame, subframe, slot;
    };
    std::vector<At> slots;
    for (int f = 0; f < period; ++f)
        for (int sf = 0; sf < 10; ++sf)
            for (int sl = 0; sl < 2; ++sl)
                for (int k = query(f, sf, sl); k > 0; --k)
                    slots.push_back(At{f, sf, sl});
    ASSERT_FALSE(slots.empty());
    // A period: the MAC asks for the device's slots (all, or all but the first), then the check
    // at the device's first SPS frame; no SPS data comes.
    auto period_ends = [&](int k, bool miss_first) {
        for (size_t i = miss_first ? 1 : 0; i < slots.size(); ++i)
            query(slots[i].frame, slots[i].subframe, slots[i].slot);
        run([&] { rrc.proc_check_sps_rcv_zero_count(static_cast<int>(first + k * period)); });
    };
    run([&] { rrc.proc_check_sps_rcv_zero_count(first); });  // the count starts
    // Every other period its first slot went unheard: none of these is silence.
    for (int k = 1; k <= 4; ++k)
        period_ends(k, true);
    EXPECT_TRUE(rrc.IsPresentRrcContext(0x66));
    EXPECT_EQ(c->m_num_of_sps_zero_cnt, 0);
    // Heard in full and silent: two, then the fourth goes.
    period_ends(5, false);
    period_ends(6, true);
    period_ends(7, false);
    period_ends(8, false);
    EXPECT_EQ(c->m_num_of_sps_zero_cnt, 3);
    EXPECT_TRUE(rrc.IsPresentRrcContext(0x66));
    period_ends(9, false);
    EXPECT_FALSE(rrc.IsPresentRrcContext(0x66));
}

TEST_F(RrcReleaseTest, ASilentDeviceGoesAtItsFifthFirstSpsFrame) {
    RrcContext* c = with_meters(0x63, 1);
    c->m_first_sps_frame = 40;
    const uint32_t period = rrc._sps_period;
    int seen = 0;
    for (int k = 0; k < 6 && rrc.IsPresentRrcContext(0x63); ++k) {
        ++seen;
        run([&] { rrc.proc_check_sps_rcv_zero_count(static_cast<int>(40 + k * period)); });
        // Other frames count nothing.
        run([&] { rrc.proc_check_sps_rcv_zero_count(41); });
    }
    EXPECT_EQ(seen, 5);
    EXPECT_FALSE(rrc.IsPresentRrcContext(0x63));

    // Data in the period starts the count again.
    c = with_meters(0x64, 1);
    c->m_first_sps_frame = 7;
    for (int k = 0; k < 8; ++k) {
        c->m_sps_rcv_cnt_for_sps_period = k % 3 == 2 ? 1 : 0;
        run([&] { rrc.proc_check_sps_rcv_zero_count(7); });
    }
    EXPECT_TRUE(rrc.IsPresentRrcContext(0x64));
}

}  // namespace
