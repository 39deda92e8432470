// Connection establishment and meter registration against stand-in neighbours that answer:
// the attach from M5 through the lower-layer chain to M6 with the map's CQI and SR, M7 and the
// meter registration with M8, relayed devices, the variants of M5 and M7, and the supervision
// that releases a context the chain left half-built.
#include <algorithm>

#include "rrc_stack.h"

namespace {

// What the resource map has handed out.
struct MapUse {
    // Each field is a count of entries marked in use, so two snapshots compare equal when the
    // totals match, whichever entries make them up.
    int sr = 0, cqi = 0, relay_sr = 0, relay_cqi = 0;
    bool operator==(const MapUse& o) const {
        return sr == o.sr && cqi == o.cqi && relay_sr == o.relay_sr && relay_cqi == o.relay_cqi;
    }
};

// Reads just the m_used flags and changes nothing, so a test can take it before and after a
// scenario and compare the two.
MapUse map_use(GatewayResourceMap& m) {
    MapUse u;
    for (const SrResource& e : m.m_srEntity)
        for (const SrShift& s : e.m_srShift)
            u.sr += s.m_used ? 1 : 0;
    for (const CqiResource& e : m.m_cqiEntity)
        u.cqi += e.m_used ? 1 : 0;
    // Both relay SR tables go into the one relay_sr count, so a shift left in use in either table
    // shows up there.
    for (const SrResource* arr : {m.m_srRelayEntity, m.m_srRelayEntity_odd})
        for (int i = 0; i < MAX_SR_RELAY_ENTITY; ++i)
            for (const SrShift& s : arr[i].m_srShift)
                u.relay_sr += s.m_used ? 1 : 0;
    for (const CqiResource& e : m.m_cqiRelayEntity)
        u.relay_cqi += e.m_used ? 1 : 0;
    return u;
}

class RrcEstablishTest : public RrcStackTest {
protected:
    // Uses EXPECT because the fatal ASSERT macros of gtest cannot be used in a function that
    // returns a value. A PDU that does not decode records a failure and the test goes on with
    // whatever m6 holds.
    static RrcConnectionConfiguration m6_of(const AirPdu& p) {
        RrcConnectionConfiguration m6;
        EXPECT_GT(rrc_decode_pdu(m6, p.bytes.data(), p.bytes.size()), 0);
        return m6;
    }
};

TEST_F(RrcEstablishTest, AttachConfiguresTheChainThenSendsM6WithTheMapsCqiAndSr) {
    attach(0x21, 0xE021);
    // The whole vector is compared, so a request that is added, dropped or moved fails the test.
    // The MAC is configured after the bearers and the meter info, and the PDU request carrying the
    // M6 comes last, when the layers below are ready for it.
    const std::vector<uint16_t> chain = {
        RRC_RLC_CONFIG_REQ,     RRC_PDCP_CONFIG_REQ,          RRC_RLC_CONFIG_REQ,
        RRC_PDCP_CONFIG_REQ,    RRC_RLC_CONFIG_REQ,           RRC_PDCP_METER_INFO_REQ,
        RRC_RLC_METER_INFO_REQ, RRC_MAC_DEDICATED_CONFIG_REQ, RRC_RLC_PDU_REQ};
    EXPECT_EQ(requests, chain);
    RrcContext* c = ctxt(0x21);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_equipmentId, 0xE021u);
    EXPECT_EQ(c->m_ulSnr, 20);
    EXPECT_EQ(c->m_rxSignalPower, -80);
    for (int lc : {0, 1, 3})
        EXPECT_NE(c->m_radioBearer[lc], nullptr) << lc;
    // Once the M6 has been sent the context no longer holds the message, and the timer waiting for
    // the M7 has to be running.
    EXPECT_EQ(c->m_rrcConnectionConfiguration, nullptr);
    EXPECT_NE(c->m_timer_WF_M7, nullptr);

    GatewayResourceMap& map = rrc.resource_map();
    const CqiResource* cqi = map.SearchCqiResource(0x21);
    const SrResource* sr = map.SearchSrEntity(0x21);
    // Both entries are dereferenced below, so the test must stop here if either is null.
    ASSERT_TRUE(cqi != nullptr && sr != nullptr);
    const auto& mc = c->mac_config;
    EXPECT_EQ(mc.cqi.enabled, 1u);
    // The same map entry is compared with the MAC configuration here and with the decoded M6
    // further down. If the two differed, gateway and device would use different frames for the
    // CQI.
    EXPECT_EQ(mc.cqi.fr, cqi->m_frame);
    EXPECT_EQ(mc.cqi.sf, cqi->m_sf);
    EXPECT_EQ(mc.ul_sr.enabled, 1u);
    EXPECT_EQ(mc.ul_sr.sf, sr->m_sf);

    const std::vector<AirPdu> m6s = sent(0x401);
    ASSERT_EQ(m6s.size(), 1u);
    // The M6 of a directly attached device leaves as an RLC request. The relayed device in a later
    // test gets its M6 through PDCP instead.
    EXPECT_EQ(m6s[0].msg_id, RRC_RLC_PDU_REQ);
    EXPECT_EQ(m6s[0].rnti, 0x21);
    const RrcConnectionConfiguration m6 = m6_of(m6s[0]);
    EXPECT_EQ(m6.m_equipmentId, 0xE021u);
    EXPECT_EQ(m6.m_deviceConfig.m_crnti, 0x21);
    // With no relay in between, the return RNTI is the device's own; for a relayed device it is
    // the parent's.
    EXPECT_EQ(m6.m_deviceConfig.m_return_rnti, 0x21);
    EXPECT_EQ(m6.m_deviceConfig.m_tpc, 3);
    EXPECT_EQ(m6.m_deviceConfig.m_reboot_request, 0);
    const RadioResourceConfigDedicated& rr = m6.m_radioResourceConfigDedicated;
    EXPECT_EQ(rr.m.cqi_ConfigPresent, 1);
    EXPECT_EQ(rr.cqi_Config.fr, cqi->m_frame);
    EXPECT_EQ(rr.cqi_Config.carrier, cqi->m_carrier);
    EXPECT_EQ(rr.m.schedulingRequest_ConfigPresent, 1);
    EXPECT_EQ(rr.schedulingRequest_Config.sf, sr->m_sf);
    EXPECT_EQ(rr.schedulingRequest_Config.carrier, sr->m_carrier);
    EXPECT_EQ(rr.m.relay_SchedulingRequest_ConfigList_Present, 0);
    EXPECT_EQ(tl.tx_message.m6_cnt, 1);
    EXPECT_EQ(tl.rx_message.m5_cnt, 1);
}

TEST_F(RrcEstablishTest, M7WithoutMetersConnectsOnceAndSendsNoM8) {
    attach(0x22, 0xE022);
    RrcConnectionConfigurationComplete c = m7(0x22, 0);
    c.m_vorel_attach = 1;
    dedicated(0x22, c);
    RrcContext* d = ctxt(0x22);
    EXPECT_EQ(d->m_state, RRC_CONNECTED);
    EXPECT_EQ(d->m_timer_WF_M7, nullptr);
    EXPECT_EQ(d->m_vorel_attach, 1);
    // One registration indication is expected for the change to RRC_CONNECTED, and no M8 because
    // the M7 listed no meters.
    EXPECT_EQ(count_ddc(RRC_DDC_REG_IND), 1u);
    EXPECT_TRUE(sent(0x405).empty());
    EXPECT_EQ(rrc.m_deviceHistory.isExist(0xE022), 1);
    // Again: only the history and the attach flag.
    c.m_vorel_attach = 0;
    // The context is already connected, so the repeated M7 may update the attach flag from 1 to 0
    // but must not raise a second indication or add a second history entry.
    dedicated(0x22, c);
    EXPECT_EQ(d->m_vorel_attach, 0);
    EXPECT_EQ(count_ddc(RRC_DDC_REG_IND), 1u);
    EXPECT_EQ(rrc.m_deviceHistory.size(), 1u);
}

TEST_F(RrcEstablishTest, RelayedDeviceTwoTiersDeepGoesThroughItsParent) {
    layout(0);
    connect(0x30, 0xE030);
    RrcConnectionReq r1 = m5r(0x30, 0xE031);
    // The request travels on the relay's own RNTI 0x30, and the context made for the new device is
    // found under 0x300.
    dedicated(0x30, r1);
    RrcContext* t1 = ctxt(0x300);
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1->m_tier_depth, 1);
    RrcConnectionConfigurationComplete c1 = m7(0x300, 0, 0, true);
    // This M7 is built for 0x300 but arrives on 0x30, since the relay forwards it.
    dedicated(0x30, c1);
    ASSERT_EQ(t1->m_state, RRC_CONNECTED);
    // Drops the messages sent so far, so that the search for M6s below finds just the one of the
    // second tier.
    air.clear();

    RrcConnectionReq r2 = m5r(0x300, 0xE032);
    dedicated(0x300, r2);
    RrcContext* t2 = ctxt(0x301);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t2->m_tier_depth, 2);
    EXPECT_EQ(t2->m_relay_parent_ctxt, t1);
    EXPECT_EQ(t2->m_ulSnr, 22);
    const std::vector<AirPdu> m6s = sent(0x401);
    ASSERT_EQ(m6s.size(), 1u);
    // The M6 is addressed to the parent's RNTI and handed to PDCP, because the parent has to
    // receive it and pass it on.
    EXPECT_EQ(m6s[0].msg_id, RRC_PDCP_PDU_REQ);
    EXPECT_EQ(m6s[0].rnti, 0x300);  // the relay parent
    const RrcConnectionConfiguration m6 = m6_of(m6s[0]);
    const RadioResourceConfigDedicated& rr = m6.m_radioResourceConfigDedicated;
    EXPECT_EQ(m6.m_deviceConfig.m_tier_depth, 2);
    EXPECT_EQ(m6.m_deviceConfig.m_return_rnti, 0x300);
    EXPECT_EQ(rr.m.relay_SchedulingRequest_ConfigList_Present, 1);
    // The list holds the device itself first and then its parent, 0x301 and 0x300. The first-tier
    // relay 0x30 is not in it.
    ASSERT_EQ(rr.relay_SchedulingRequest_ConfigList.n, 2);
    EXPECT_EQ(rr.relay_SchedulingRequest_ConfigList.elem[0].dev_rnti, 0x301);
    EXPECT_EQ(rr.relay_SchedulingRequest_ConfigList.elem[1].dev_rnti, 0x300);
    EXPECT_EQ(rr.srb_ToAddModList.elem.rlc_Config.u.am.t_StatusProhibit, 0u);
    EXPECT_EQ(rr.drb_ToAddModList.elem[0].rlc_Config.u.am.t_StatusProhibit, 0u);
    EXPECT_EQ(rr.m.cqi_ConfigPresent, 1);
    const auto& mc = t2->mac_config;
    // Both flags are unsigned, so a sum of 0 means that each is off. The M6 still carries a CQI
    // configuration, but the gateway's own MAC gets neither CQI nor SR for this device.
    EXPECT_EQ(mc.cqi.enabled + mc.ul_sr.enabled, 0u);
    EXPECT_EQ(mc.max_cqi, 255);
}

TEST_F(RrcEstablishTest, VariantsOfTheConnectionRequest) {
    // Mismatching C-RNTIs: the MAC context goes, nothing is created.
    RrcConnectionReq bad = m5(0x41, 0xE041);
    // The message names 0x41 but arrives on 0x42, which is the mismatch under test.
    common(0x42, bad);
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(requests, std::vector<uint16_t>{RRC_MAC_RELEASE_REQ});
    EXPECT_EQ(mac.blocks.size(), 0u);

    // A second M5 of one equipment: kept, the old context released, then admitted.
    connect(0x43, 0xE043);
    // Cleared so that requests[0] is the first request caused by the second M5 and not one left
    // over from connecting 0x43.
    requests.clear();
    RrcConnectionReq again = m5(0x44, 0xE043);
    const std::string out = common(0x44, again);
    EXPECT_FALSE(rrc.IsPresentRrcContext(0x43));
    ASSERT_TRUE(rrc.IsPresentRrcContext(0x44)) << out;
    // The release of the old context has to come before any configuration of the new one, so that
    // one equipment never owns two sets of entities.
    EXPECT_EQ(requests[0], RRC_PDCP_RNTI_RELEASE_REQ);
    EXPECT_EQ(count_ddc(RRC_DDC_DEREG_IND), 1u);
    // The M6 sent to 0x43 is still recorded, so the newest one is taken from the back.
    EXPECT_EQ(sent(0x401).back().rnti, 0x44);

    // "dev_reboot_req": a new attaching equipment is asked to reboot, a known one is not.
    rrc.m_m6_dev_reboot_request = 1;
    RrcConnectionReq fresh = m5(0x45, 0xE045, 1);
    common(0x45, fresh);
    RrcConnectionReq known = m5(0x46, 0xE043, 1);
    // The history entry must be there before the M5 is handled, since that is when the reboot
    // request is decided.
    rrc.m_deviceHistory.putDevice(0xE043);
    common(0x46, known);
    const std::vector<AirPdu> m6s = sent(0x401);
    std::map<uint16_t, int> reboot;
    // Keyed by RNTI because the list also holds the M6s of the earlier steps in this test.
    for (const AirPdu& p : m6s)
        reboot[p.rnti] = m6_of(p).m_deviceConfig.m_reboot_request;
    EXPECT_EQ(reboot[0x45], 1);
    EXPECT_EQ(reboot[0x46], 0);
}

TEST_F(RrcEstablishTest, ReestablishmentCompleteResumesASuspendedDevice) {
    connect(0x50, 0xE050);
    RrcContext* d = ctxt(0x50);
    // The suspended state is set by hand, with T330 running, so that the complete message has
    // something to undo.
    d->m_suspendState = _rrc_suspend;
    d->m_is_reestablish_ind = 1;
    out_of([&] { rrc.start_T330(d); });
    RrcReestablsihmentComplete rc;
    rc.m_crnti = 0x50;
    requests.clear();
    common(0x50, rc);
    EXPECT_EQ(d->m_is_reestablish_ind, 0);
    EXPECT_EQ(d->m_T330, nullptr);
    EXPECT_EQ(d->m_suspendState, _rrc_not_suspend);
    // Just the two ends of the sequence are fixed: PDCP is re-established first and the completion
    // to RLC comes last. What lies between may change without breaking the test.
    EXPECT_EQ(requests.front(), RRC_PDCP_REESTABLISH_REQ);
    EXPECT_EQ(requests.back(), RRC_RLC_REESTABLISH_CPLT);
    EXPECT_EQ(tl.rx_message.re_est_cnt, 1);
}

TEST_F(RrcEstablishTest, SpsFailureReportsEveryMeterAndTheDeviceGoesAfterTheM8) {
    attach(0x51, 0xE051);
    // Two meters numbered from 0x700, so the M8 has to report 0x700 and 0x701 as failed, in that
    // order.
    RrcConnectionConfigurationComplete c = m7(0x51, 2, 0x700);
    dedicated(0x51, c);
    const std::vector<AirPdu> m8s = sent(0x405);
    ASSERT_EQ(m8s.size(), 1u);
    MeterRegisterResponse m8;
    ASSERT_GT(rrc_decode_pdu(m8, m8s[0].bytes.data(), m8s[0].bytes.size()), 0);
    EXPECT_EQ(m8.m_result, 1);
    EXPECT_EQ(m8.m_numOfSuccMeter, 0);
    ASSERT_EQ(m8.m_numOfFailMeter, 2);
    EXPECT_EQ(m8.m_fail_meter[0].meterId, 0x700u);
    EXPECT_EQ(m8.m_fail_meter[1].meterId, 0x701u);
    // Delivered: released.
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(map_use(rrc.resource_map()), MapUse());

    // Not delivered: the supervision releases it.
    confirm_delivery = false;
    attach(0x52, 0xE052);
    RrcConnectionConfigurationComplete c2 = m7(0x52, 1, 0x710);
    dedicated(0x52, c2);
    EXPECT_EQ(contexts(), 1u);
    walk(130000);
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(map_use(rrc.resource_map()), MapUse());
}

// Every point where the chain can stop: a failure answer or none at all. The context is
// released by its supervision and the table and the map end as before the M5.
TEST_F(RrcEstablishTest, HalfBuiltContextsAreReleasedWhereverTheChainStops) {
    const uint16_t points[] = {RRC_RLC_CONFIG_REQ,           RRC_PDCP_CONFIG_REQ,
                               RRC_PDCP_METER_INFO_REQ,      RRC_RLC_METER_INFO_REQ,
                               RRC_MAC_DEDICATED_CONFIG_REQ, RRC_RLC_PDU_REQ};
    // Every round is compared with this snapshot, so a leaked resource is reported in the round
    // that leaked it.
    const MapUse before = map_use(rrc.resource_map());
    uint16_t rnti = 0x60;
    for (uint16_t point : points) {
        // Six points with two answers make twelve rounds, using RNTIs 0x60 to 0x6B and so staying
        // below the 0x70 used at the end.
        for (Answer a : {Answer::fail, Answer::silent}) {
            answers.clear();
            answer(point, a);
            // Answers of the release chain always come.
            confirm_delivery = false;
            // The equipment id follows the RNTI, for example 0xE060 for 0x60, so no round is taken
            // for a second M5 of an equipment seen before.
            attach(rnti, 0xE000u + rnti);
            // Failures past the configured entities release at once; the rest waits for the
            // supervision.
            const bool at_once = a == Answer::fail && (point == RRC_MAC_DEDICATED_CONFIG_REQ ||
                                                       point == RRC_RLC_METER_INFO_REQ);
            EXPECT_EQ(contexts(), at_once ? 0u : 1u) << std::hex << point << " " << int(a);
            // The planted answer is removed before time moves on, otherwise it could also hold up
            // the release started by the supervision.
            answers.clear();
            walk(130000);
            EXPECT_EQ(contexts(), 0u) << std::hex << point << " " << int(a);
            EXPECT_EQ(map_use(rrc.resource_map()), before) << std::hex << point << " " << int(a);
            ++rnti;
        }
    }
    // A relayed device whose relay has no relay resources left gets no MAC request at all.
    layout(0);
    // Turned on again because the relay itself must connect completely before a device can attach
    // through it.
    confirm_delivery = true;
    connect(0x70, 0xE070);
    GatewayResourceMap& map = rrc.resource_map();
    // Copying m_initSet marks the entries that were set up as used and leaves the others unmarked,
    // so no usable relay CQI entry remains.
    for (CqiResource& e : map.m_cqiRelayEntity)
        e.m_used = e.m_initSet;
    RrcConnectionReq r = m5r(0x70, 0xE071);
    requests.clear();
    dedicated(0x70, r);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), RRC_MAC_DEDICATED_CONFIG_REQ), 0);
    // The connected relay and the half-built device behind it. After the walk just one context may
    // be left, as the relay's own attach was completed.
    ASSERT_EQ(contexts(), 2u);
    walk(200000);
    EXPECT_EQ(contexts(), 1u);
    // The entries were marked by hand and belong to no context, so no release would clear them.
    for (CqiResource& e : map.m_cqiRelayEntity)
        e.m_used = 0;
}

}  // namespace
