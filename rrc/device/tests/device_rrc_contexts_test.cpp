// The device role's instance, contexts, records, settings, SPS query, durations and shell
// commands, against recording neighbours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device_rrc_fixture.h"
#include "gateway_rrc.h"
#include "mac_msg.h"
#include "mw_hooks.h"
#include "mw_shell.h"
#include "pdcp_msg.h"
#include "rlc_msg.h"
#include "rrc_code_tables.h"
#include "rrc_msg.h"

namespace {

using DeviceRrcContexts = DeviceRrcFixture;

// The slot's state decides the outcome, so order matters: the device role must be released before
// the gateway's start-up can fill the slot, and the gateway released before a device role can be
// made again. Between the first release and the last assignment the fixture's rrc points to a role
// that has been given up and must not be used.
TEST_F(DeviceRrcContexts, InstanceCreatesOnceAndGivesAFilledSlotBackAsItIs) {
    EXPECT_EQ(*DeviceRrc::Instance(), rrc);
    EXPECT_EQ(device_rrc_instance(), rrc);
    out_of([] { DeviceRrc::ReleaseInstance(); });
    EXPECT_EQ(*Rrc::Instance(), nullptr);

    // After the gateway's start-up the slot holds the gateway role: no device role appears.
    Rrc* gw = *GatewayRrc::Instance();
    ASSERT_NE(gw, nullptr);
    EXPECT_EQ(*DeviceRrc::Instance(), gw);
    EXPECT_EQ(gw->device_role(), nullptr);
    EXPECT_EQ(device_rrc_instance(), nullptr);
    // The parameter store's "spa" asks the slot and reaches no device role through it.
    GatewayRrc::ReleaseInstance();

    // TearDown serves the queue through rrc and then releases the slot, so the test has to leave a
    // device role behind. This one has none of the fixture's ports, since SetPorts ran only on the
    // first.
    rrc = out_of_call([] { return DeviceRrc::Instance(); });
    ASSERT_NE(rrc, nullptr);
}

// The fixture's own() puts the own context on link 1, yet it answers for 0x10 on link 0 as well.
// Listed contexts are told apart by link, so 0x20 exists twice, once for each link.
TEST_F(DeviceRrcContexts, LookupsSeeTheOwnContextFirstWhateverItsLink) {
    RrcContext* me = own(0x10);
    me->m_equipmentId = 0xAA;
    RrcContext* shadow = listed(0x10, 0);  // never found: the own context answers first
    RrcContext* m7 = listed(0x20, 0);
    RrcContext* s7 = listed(0x20, 1);
    s7->m_equipmentId = 0xBB;
    m7->m_equipmentId = 0xBB;
    (void)shadow;

    EXPECT_EQ(rrc->GetRrcContext(0x10, 0, 1, __FILE__, __LINE__), me);
    EXPECT_EQ(rrc->GetRrcContext(0x10, 1, 1, __FILE__, __LINE__), me);
    EXPECT_EQ(rrc->GetRrcContext(0x20, 1, 1, __FILE__, __LINE__), s7);
    EXPECT_EQ(rrc->GetRrcContext(0x20, 0, 1, __FILE__, __LINE__), m7);
    std::string out;
    // The third argument switches the line for a miss: with 1 it names the C-RNTI, link and
    // caller, with 0 (the 0x21 lookup below) the miss stays silent.
    out = out_of([&] { EXPECT_EQ(rrc->GetRrcContext(0x20, 2, 1, "here", 7), nullptr); });
    EXPECT_TRUE(has(out, "ctxt null r=0x20 l=2 (here:7)")) << out;
    out = out_of([&] { EXPECT_EQ(rrc->GetRrcContext(0x21, 0, 0, "here", 7), nullptr); });
    EXPECT_EQ(out, "");
    // With no link given, the first listed match answers: 0x20 was listed on link 0 before link 1.
    EXPECT_EQ(rrc->GetRrcContext_any(0x20, 1, __func__, __LINE__), m7);
    EXPECT_EQ(rrc->GetRrcContext_any(0x10, 1, __func__, __LINE__), me);
    out = out_of([&] { EXPECT_EQ(rrc->GetRrcContext_any(0x30, 1, "f", 3), nullptr); });
    EXPECT_TRUE(has(out, "ctxt null r=0x30 (f:3)")) << out;
    // By equipment: the own one on any link, else a listed one on the link asked for.
    EXPECT_EQ(rrc->IsRrcContext(0xAA, 0), me);
    EXPECT_EQ(rrc->IsRrcContext(0xBB, 1), s7);
    EXPECT_EQ(rrc->IsRrcContext(0xBB, 0), m7);
    EXPECT_EQ(rrc->IsRrcContext(0xCC, 0), nullptr);
}

// The two overloads differ in what they match. The one with a link takes just that (C-RNTI, link)
// pair, the one without takes the first context of the C-RNTI, and both name the caller when there
// is nothing to remove.
TEST_F(DeviceRrcContexts, BothRemovalsTakeTheOwnOrTheFirstListedContext) {
    own(0x10);
    listed(0x20, 0);
    RrcContext* s = listed(0x20, 1);
    listed(0x30, 1);
    std::string out = out_of([&] { rrc->RemoveRrcContext(0x20, 1, 1, "f", 1); });
    EXPECT_TRUE(has(out, "r=0x20 l=1 is removed(f:1)")) << out;
    EXPECT_EQ(rrc->GetRrcContext(0x20, 1, 0, __FILE__, __LINE__), nullptr);
    EXPECT_NE(rrc->GetRrcContext(0x20, 0, 0, __FILE__, __LINE__), nullptr);
    (void)s;
    // 0x20 is still listed on link 0, but the link is part of the match, so this second removal
    // finds nothing.
    out = out_of([&] { rrc->RemoveRrcContext(0x20, 1, 1, "f", 2); });
    EXPECT_TRUE(has(out, "ctxt not exist r=0x20 l=1 (f:2)")) << out;

    // The four-argument form matches the C-RNTI on either link.
    out_of([&] { rrc->RemoveRrcContext(0x20, 1, "g", 1); });
    EXPECT_EQ(rrc->GetRrcContext_any(0x20, 0, __func__, __LINE__), nullptr);
    out = out_of([&] { rrc->RemoveRrcContext(0x40, 1, "g", 2); });
    EXPECT_TRUE(has(out, "ctxt not exist r=0x40 (g:2)")) << out;
    out_of([&] { rrc->RemoveRrcContext(0x10, 0, "g", 3); });
    EXPECT_EQ(rrc->m_ctxt, nullptr);
    // Three were listed: 0x20/1 went first, 0x20/0 went by C-RNTI alone, and taking the own
    // context does not touch the queue, so 0x30/1 is left.
    EXPECT_EQ(rrc->m_rrcQueue.count(), 1u);
}

// Records are added and waited on by temporary C-RNTI but can be searched and deleted by equipment
// id too, so the test reaches the same record through both keys.
TEST_F(DeviceRrcContexts, ADuplicateRecordAddsNothingAndDeletingOneStopsItsWait) {
    RrcConnectionReq req;
    req.m_equipmentId = 0x1234;
    req.m_serviceType = 2;
    req.m_dl_snr = 9;
    out_of([&] { rrc->putTcrntiCtxt(0x55, 3, &req); });
    std::string out = out_of([&] { rrc->putTcrntiCtxt(0x55, 4, &req); });
    EXPECT_TRUE(has(out, "tcr=0x55 already exist")) << out;
    ASSERT_EQ(rrc->m_tcrntiQueue.count(), 1u);
    RrcTcrntiContext* t = rrc->m_tcrntiQueue.first();
    // Still the 3 of the first call: the duplicate came with 4 and must not overwrite the record.
    EXPECT_EQ(t->m_tpc, 3);
    EXPECT_EQ(t->m_equipmentId, 0x1234u);
    EXPECT_EQ(t->m_dl_snr, 9);
    EXPECT_EQ(rrc->searchTcrntiCtxt(0x1234), t);

    out_of([&] { rrc->start_WF_M6(0x55); });
    ASSERT_NE(t->m_WF_M6, nullptr);
    out_of([&] { rrc->delTcrntiCtxt_with_tcrnti(0x55); });
    EXPECT_EQ(rrc->m_tcrntiQueue.count(), 0u);
    // No expiry comes for the deleted record.
    out = walk(rrc->get_relay_WF_M6_timeout() + 100);
    EXPECT_FALSE(has(out, "timeout_WF_M6")) << out;
    // The walk ran past the M6 wait, so a timer that outlived its record would have shown by now;
    // nothing was asked of the MAC either.
    EXPECT_TRUE(mac.blocks.empty());
    out = out_of([&] { rrc->delTcrntiCtxt(0x1234); });
    EXPECT_TRUE(has(out, "equip_id=0x1234 not exist")) << out;
}

// Builds the least of an M6 that the context tests need. return_rnti names the device the child
// hangs under, and the tier depth is fixed at 2, so a context showing another depth did not simply
// copy it from here.
RrcConnectionConfiguration child_m6(uint16_t crnti, uint16_t return_rnti, uint32_t equip) {
    RrcConnectionConfiguration m6;
    m6.m_equipmentId = equip;
    m6.m_deviceConfig.m_crnti = crnti;
    m6.m_deviceConfig.m_return_rnti = return_rnti;
    m6.m_deviceConfig.m_tier_depth = 2;
    return m6;
}

// The record decides how the MAC context comes about: with one, the temporary C-RNTI is renamed to
// the new C-RNTI; without one, a context is assigned under the delegate. PDCP is configured only
// after the MAC has answered with a context.
TEST_F(DeviceRrcContexts, ASlaveContextMovesTheChildsMacContextOrMakesOne) {
    own(0x10, RRC_CONNECTED);
    RrcConnectionReq req;
    req.m_dl_snr = 7;
    out_of([&] { rrc->putTcrntiCtxt(0x300, 5, &req); });
    RrcTcrntiContext* rec = rrc->m_tcrntiQueue.first();
    // A direct child: its relay end is this device, its T-C-RNTI becomes its C-RNTI.
    out_of([&] { rrc->create_slave_ctxt(0x10, rec, child_m6(0x21, 0x10, 0xC1)); });
    RrcContext* child = rrc->GetRrcContext(0x21, 1, 0, __FILE__, __LINE__);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(mac_calls.calls.size(), 1u);
    // The tuple reads as temporary C-RNTI 0x300 renamed to 0x21. The last 0 is filler from the
    // recorder, because this call takes two arguments.
    EXPECT_EQ(mac_calls.calls[0], std::make_tuple('u', 0x300, 0x21, 0));
    EXPECT_EQ(child->m_relay_parent_ctxt, nullptr);
    EXPECT_EQ(child->m_equipmentId, 0xC1u);
    // The 7 comes from the child's connection request, kept in the record until the context is
    // made.
    EXPECT_EQ(child->m_dlSnr, 7);
    ASSERT_NE(child->m_rrcConnectionConfiguration, nullptr);
    // Comparing the whole id list also proves that PDCP was asked once and for nothing else.
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_CONFIG_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_config_req_t>().rnti, 0x21);
    EXPECT_EQ(pdcp.rec<rrc_pdcp_config_req_t>().link, 1);
    EXPECT_EQ(pdcp.rec<rrc_pdcp_config_req_t>().lc_id, 1);

    // A grandchild without a record: a new MAC context of a relay's child under the delegate.
    pdcp.clear();
    out_of([&] { rrc->create_slave_ctxt(0x21, nullptr, child_m6(0x31, 0x10, 0xC2)); });
    ASSERT_EQ(mac_calls.calls.size(), 2u);
    EXPECT_EQ(mac_calls.calls[1], std::make_tuple('a', 4, 0x31, 0x21));
    RrcContext* grand = rrc->GetRrcContext(0x31, 1, 0, __FILE__, __LINE__);
    ASSERT_NE(grand, nullptr);
    EXPECT_EQ(grand->m_relay_parent_ctxt, child);
    EXPECT_EQ(pdcp.blocks.size(), 1u);

    // No MAC context: nothing is configured.
    pdcp.clear();
    // A negative answer makes both recorders return -1, which stands for no MAC context; the call
    // itself is still recorded.
    mac_calls.answer = -1;
    std::string out =
        out_of([&] { rrc->create_slave_ctxt(0x21, nullptr, child_m6(0x32, 0x10, 0xC3)); });
    EXPECT_TRUE(has(out, "mac_ctxt=NULL")) << out;
    EXPECT_TRUE(pdcp.blocks.empty());
}

// The master side is link 0. Unlike the slave side, which starts with PDCP on logical channel 1,
// it starts with RLC on channel 0, and it takes the uplink SNR of the record where the slave takes
// the downlink one.
TEST_F(DeviceRrcContexts, AMasterContextStartsWithTheRlcCommonChannel) {
    RrcContext* me = own(0x10, RRC_CONNECTED);
    rrc->m_rrcConnectionConfiguration.m_deviceConfig.m_tier_depth = 1;
    RrcConnectionReq req;
    req.m_ul_snr = 4;
    out_of([&] { rrc->putTcrntiCtxt(0x300, 0x1B, &req); });
    std::string out = out_of([&] {
        rrc->create_master_ctxt(0x10, rrc->m_tcrntiQueue.first(), child_m6(0x22, 0, 0xD1));
    });
    RrcContext* m = rrc->GetRrcContext(0x22, 0, 0, __FILE__, __LINE__);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_relay_parent_ctxt, me);
    EXPECT_EQ(m->m_tier_depth, 1);
    EXPECT_EQ(m->m_ulSnr, 4);
    ASSERT_NE(m->m_rrcConnectionConfiguration, nullptr);
    // The M6 was built with return RNTI 0; the stored copy carries the delegate's C-RNTI, the
    // first argument, instead.
    EXPECT_EQ(m->m_rrcConnectionConfiguration->m_deviceConfig.m_return_rnti, 0x10);
    // The record holds 0x1B and the configuration ends up with 0xB, the low four bits.
    EXPECT_EQ(m->m_rrcConnectionConfiguration->m_deviceConfig.m_tpc, 0xB);
    EXPECT_TRUE(has(out, "delegate_ctxt.r=0x10 child_ctxt.r=0x22")) << out;
    ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_CONFIG_REQ});
    EXPECT_EQ(rlc.rec<rrc_rlc_config_req_t>().rnti, 0x22);
    EXPECT_EQ(rlc.rec<rrc_rlc_config_req_t>().link, 0);
    EXPECT_EQ(rlc.rec<rrc_rlc_config_req_t>().lc_id, 0);

    // A return RNTI of 1002 or more names no parent.
    out_of([&] { rrc->create_master_ctxt(1002, nullptr, child_m6(0x23, 0, 0xD2)); });
    RrcContext* orphan = rrc->GetRrcContext(0x23, 0, 0, __FILE__, __LINE__);
    // The context is made and listed all the same; only its parent pointer stays null. With no
    // record to take power control from, m_tpc is 0.
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->m_relay_parent_ctxt, nullptr);
    EXPECT_EQ(orphan->m_rrcConnectionConfiguration->m_deviceConfig.m_tpc, 0);
}

// Several values are wider than the settings they land in, to pin down what is kept: 0x12345
// becomes cell id 0x2345, 0x103 channels become 3, and relay target 0x10ABC becomes 0x0ABC.
TEST_F(DeviceRrcContexts, CreateTakesTheSettingsFromTheParameterBlockFirst) {
    param.gw_id = 0x12345;
    param.ch_index = 2;
    param.num_ch = 0x103;
    param.num_fr = 900;
    param.num_sf = 10;
    param.relay_sf = 4;
    param.relay_sps_sf = 1;
    param.size_pre = 3;
    param.rf_band = 0x1017C;
    param.auto_sync = 0;
    param.tier = 2;
    param.service_mode = 1;
    param.relay_target = 0x10ABC;
    param.relay_master = 1;
    param.gw_first = 1;
    param.sps_period = 300;
    std::string out = out_of([&] { EXPECT_EQ(rrc->Create(), 0); });
    const DeviceRrcDB& db = rrc->m_devDB;
    EXPECT_EQ(db.m_cell_id, 0x2345);
    EXPECT_EQ(db.m_ch_index, 2);
    EXPECT_EQ(db.m_num_ch, 3);
    EXPECT_EQ(db.m_num_sf_relay, 4);
    EXPECT_EQ(db.m_num_sf_relay_sps, 1);
    EXPECT_EQ(db.m_size_pre, 3);
    // 0x1017C keeps 0x017C, which is the 380 in the settings row checked below.
    EXPECT_EQ(db.m_rf_band, 0x017C);
    EXPECT_EQ(db.m_auto_sync, 0);
    EXPECT_EQ(db.m_tier, 2);
    EXPECT_EQ(db.m_service_mode, 1);
    EXPECT_EQ(db.m_relay_target, 0x0ABC);
    EXPECT_EQ(db.m_is_relay_master, 1);
    EXPECT_EQ(db.m_gw_first, 1);
    EXPECT_EQ(rrc->_sps_period, 300u);
    // Its settings row is shown before the thread starts.
    EXPECT_TRUE(has(out, "0x2345  380   2   3 900 10     4   1   3")) << out;
    EXPECT_TRUE(rrc->IsThreadRun());
    // A period of 0 (a store never reset to the factory values) keeps the period in use.
    param.sps_period = 0;
    // Reading the settings again needs no second Create. The refusal leaves the 300 taken earlier
    // rather than falling back to a default.
    out = out_of([&] { rrc->read_device_config(); });
    EXPECT_EQ(rrc->_sps_period, 300u);
    EXPECT_TRUE(has(out, "sps_period=0 refused, kept 300")) << out;
    // TearDown serves the queue itself, so it is given a fresh role on which Create was not called
    // instead of the one whose thread was started.
    out_of([] { DeviceRrc::ReleaseInstance(); });
    rrc = out_of_call([] { return DeviceRrc::Instance(); });
}

// A meter bearer of ctxt on lcid whose slot groups are (frame, subframe, slot, carrier, count).
void sps_bearer(RrcContext* c, int lcid, uint8_t mcs,
                std::vector<std::tuple<int, int, int, int, int>> groups) {
    RadioBearer* rb = c->AddRadioBearer(lcid, __func__, __LINE__);
    rb->m_lcid = static_cast<uint8_t>(lcid);
    rb->m_ebid = static_cast<uint8_t>(lcid - 2);
    rb->m_sps_mcs = mcs;
    for (const auto& [fr, sf, sl, ca, n] : groups) {
        // m_numOfSlotGroup is index and count at once, so groups keep the order given and the last
        // tuple becomes the bearer's last group, which is what is_last depends on.
        rsc_block_t& b = rb->m_rsc_block[rb->m_numOfSlotGroup++];
        b.frame = static_cast<uint16_t>(fr);
        // Subframe in the high four bits, slot in bit 3, carrier in the low three: (4, 1, 2) packs
        // to 0x4A.
        b.sf_slot_ca = static_cast<uint8_t>(sf << 4 | sl << 3 | ca);
        b.num_of_slot = static_cast<uint8_t>(n);
    }
}

// Each row asks for one (subframe, slot) and checks the entry of one carrier. A group runs on
// through consecutive slots, two to a subframe, so a query may fall in the middle of a group.
TEST_F(DeviceRrcContexts, TheSpsQueryCoversAGroupSlotBySlotOneEntryPerContext) {
    rrc->_sps_period = 300;
    RrcContext* me = own(0x10);
    // Three slots from slot 1 of subframe 4: (4,1), (5,0), (5,1); the bearer's last group.
    sps_bearer(me, 5, 7, {{40, 1, 0, 2, 1}, {40, 4, 1, 2, 3}});
    RrcContext* child = listed(0x20, 0);
    sps_bearer(child, 6, 9, {{40, 5, 0, 2, 1}});  // the same carrier: the later context wins
    RrcContext* other = listed(0x30, 1);
    sps_bearer(other, 5, 3, {{40, 5, 1, 4, 2}});
    // The first two fields are the question, the rest the expected entry. last is 1 only on the
    // final slot of a bearer's last group: (1,0) fills its whole group, yet another group follows,
    // so it gives 0, while (5,1) is the third slot of the last group and gives 1.
    struct Row {
        int sf, slot;
        int car, rnti, mcs, lcid, link, last;
    } rows[] = {
        {4, 1, 2, 0x10, 7, 5, 1, 0}, {5, 0, 2, 0x20, 9, 6, 0, 1}, {5, 1, 2, 0x10, 7, 5, 1, 1},
        {5, 1, 4, 0x30, 3, 5, 1, 0}, {1, 0, 2, 0x10, 7, 5, 1, 0},
    };
    for (const Row& r : rows) {
        // Built anew for each row because the query rewrites the frame in place: 340 with a period
        // of 300 becomes 40.
        mac_rrc_get_sps_resource_req_t req = {
            static_cast<uint16_t>(340), static_cast<uint8_t>(r.sf), static_cast<uint8_t>(r.slot)};
        rrc_mac_get_sps_resource_rsp_t rsp;
        // The fill makes any field the query leaves unwritten show up as 0xEE, so it also proves
        // that empty carriers are reset.
        memset(&rsp, 0xEE, sizeof(rsp));
        out_of([&] { rrc->GetSpsResource(&req, &rsp); });
        EXPECT_EQ(req.frame, 40);  // the frame within the period
        const sps_reosurce_info_t& e = rsp.info[r.car];
        EXPECT_EQ(e.isPresent, 1) << r.sf << "/" << r.slot;
        EXPECT_EQ(e.rnti, r.rnti) << r.sf << "/" << r.slot;
        EXPECT_EQ(e.mcs, r.mcs);
        EXPECT_EQ(e.lcid, r.lcid);
        EXPECT_EQ(e.link, r.link);
        EXPECT_EQ(e.is_last, r.last) << r.sf << "/" << r.slot;
        int present = 0;
        // An empty carrier still reads link 1, not 0. Summing isPresent counts the entries, as the
        // filled ones hold exactly 1.
        for (const sps_reosurce_info_t& x : rsp.info) {
            present += x.isPresent;
            if (!x.isPresent) {
                EXPECT_EQ(x.link, 1);
            }
        }
        // Only at (5,1) do two carriers answer: 0x10 on carrier 2 and 0x30 on carrier 4.
        EXPECT_EQ(present, (r.sf == 5 && r.slot == 1) ? 2 : 1) << r.sf << "/" << r.slot;
    }
}

// M, P and N stand for the retransmission count, the poll time in ms and n312, each decoded from a
// configuration code. The expected values are written as formulas so that a changed term shows
// which hop or retry it belongs to.
TEST_F(DeviceRrcContexts, DurationsComeFromTheOwnConfigurationCopy) {
    // Before any M6 every code is 0: M 1, P 200 ms rounded to a frame of 1000 ms, N 1.
    RrcPollConst pc = rrc->get_poll_const_info();
    EXPECT_EQ(pc.maxRetx, 1u);
    EXPECT_EQ(pc.pollRetx, 1000u);
    EXPECT_EQ(pc.n312, 1u);
    // No subframes: no frame to round to.
    rrc->m_devDB.m_num_sf = 0;
    EXPECT_EQ(rrc->get_poll_const_info().pollRetx, 200u);
    rrc->m_devDB.m_num_sf = 10;

    RadioResourceConfigDedicated& rr =
        rrc->m_rrcConnectionConfiguration.m_radioResourceConfigDedicated;
    rr.srb_ToAddModList.elem.rlc_Config.u.am.maxRetxThreshold = 3;  // M 4
    rr.srb_ToAddModList.elem.rlc_Config.u.am.t_PollRetransmit = 8;  // P 1000 ms
    rr.timerConstant.n312 = 0;                                      // N 1
    // With M 4, P 1000 and N 1 and no hops: 4 * 4 * 1000 + 2000 * 4 * 1 = 24000.
    EXPECT_EQ(rrc->get_wait_for_m7_timeout(0, 0), 24000u);
    rr.timerConstant.n312 = 1;  // N 5
    const uint32_t M = 4, P = 1000, N = 5;
    // Both arguments are varied independently because they weigh differently. For d 1 and u 2: 6 *
    // 4000 + 2000 * 20 + 2000 * 6 * 5 = 124000.
    for (uint32_t d : {0u, 1u, 3u}) {
        for (uint32_t u : {0u, 1u, 2u}) {
            EXPECT_EQ(rrc->get_wait_for_m7_timeout(d, u),
                      (4 + 2 * d) * M * P + 2000 * M * N + 2000 * (N + 1) * (d + 2 * u))
                << d << "," << u;
        }
    }
    EXPECT_EQ(rrc->get_ul_retx_timeout(), M * (P + 1000 * N));
    // Zero and non-zero arguments take different formulas, so all four pairings are checked: (0,0)
    // gives 24000, (0,3) 28000, (2,0) 24000 and (2,3) 92000.
    EXPECT_EQ(rrc->get_wait_for_m7OK_m8_timeout(0, 0), M * (P + 1000 * N));
    EXPECT_EQ(rrc->get_wait_for_m7OK_m8_timeout(0, 3), M * (P + 1000 * N) + M * P);
    EXPECT_EQ(rrc->get_wait_for_m7OK_m8_timeout(2, 0), 2000 * N * 2 + M * P);
    EXPECT_EQ(rrc->get_wait_for_m7OK_m8_timeout(2, 3),
              M * (4 * P + 2000 * N) + 2 * 2 * M * P + 2000 * N * 2);
    EXPECT_EQ(rrc->get_relay_WF_M6_timeout(), M * (1000 * N + 2 * P) + 5000);
    // Until here there was no own context and the wait was 4 * 7000 + 5000 = 33000. An own context
    // at tier depth 2 switches to the longer form: 44000 + 16000 + 60000 + 24000 + 5000 = 149000.
    own(0x10)->m_tier_depth = 2;
    EXPECT_EQ(rrc->get_relay_WF_M6_timeout(),
              22000 * 2 + 2 * 2 * M * P + 3000 * M * N + 6 * M * P + 5000);
}

// Runs commands through the shell as typed lines. Each test has a new role, so the commands are
// registered again after the base SetUp has made it.
class DeviceRrcCommands : public DeviceRrcFixture {
protected:
    void SetUp() override {
        DeviceRrcFixture::SetUp();
        out_of([&] { rrc->RegisterCommand(); });
    }
    std::string run(const char* line) {
        return out_of([&] { MwShell::InputCommandProc(line); });
    }
};

TEST_F(DeviceRrcCommands, SyncTestTakesOnlyItsModes) {
    EXPECT_EQ(run("sync_test 2\n"), "is_sync_test=2\n");
    EXPECT_EQ(
        run("sync_test 7\n"),
        "sync_test] mode=7 is not a decimal number from 0 to 3, nothing done\nis_sync_test=2\n");
    // 4294967297 is 2^32 + 1 and would pass as mode 1 if cut to 32 bits; the mode must stay at the
    // 2 set before.
    EXPECT_EQ(run("sync_test 4294967297\n").find("is_sync_test=2\n") != std::string::npos, true);
    // Leaving the argument out is not refused: it sets the mode to 0.
    EXPECT_EQ(run("sync_test\n"), "is_sync_test=0\n");
}

// The command flips the trigger at each call with a number. Only the call that arms it stores the
// number; the one that disarms it drops its 5 and stores -1.
TEST_F(DeviceRrcCommands, SpsSfnTogglesTheAttachTrigger) {
    EXPECT_EQ(run("sps_sfn 100\n"), "m_ctxt=NULL\n");
    RrcContext* me = own(0x10);
    // Without an argument: the usage, nothing changes.
    EXPECT_EQ(run("sps_sfn\n"), "sps_sfn sfn\n");
    EXPECT_EQ(me->m_vorel_attach, 0);
    EXPECT_EQ(rrc->m_sps_trig_sfn, 900);
    EXPECT_EQ(run("sps_sfn 100\n"), "vorel_attach=1 m_sps_trig_sfn=100\n");
    EXPECT_EQ(run("sps_sfn 5\n"), "vorel_attach=0 m_sps_trig_sfn=-1\n");
}

// No own context exists here: the release request goes out for whatever C-RNTI was typed, on link
// 1 and bearer 1.
TEST_F(DeviceRrcCommands, RelSendsTheReleaseRequestOnTheSignallingBearer) {
    EXPECT_EQ(run("rel\n"), "rel rnti\n");
    run("rel 0x12\n");
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    const auto& req = pdcp.rec<rrc_pdcp_pdu_req_t>();
    EXPECT_EQ(req.rnti, 0x12);
    EXPECT_EQ(req.link, 1);
    EXPECT_EQ(req.rb_id, 1);
    EXPECT_EQ(req.report_msg_type, 0x400);
    EXPECT_EQ(req.data_offset, 4);
    RrcReleaseRequest msg;
    // Decoding the payload proves that the typed C-RNTI is in the message itself, not only in the
    // record beside it.
    ASSERT_GT(rrc_decode_pdu(msg, pdcp.blocks[0]->rd_ptr(), req.data_leng), 0);
    EXPECT_EQ(msg.m_crnti, 0x12);
}

// The own context starts idle, so the first command must ask nothing. The MAC is given m_rrnti
// (0x77) as device id, not the C-RNTI 0x10.
TEST_F(DeviceRrcCommands, SetRelayMasterAsksTheMacOnlyWhenConnected) {
    RrcContext* me = own(0x10);
    me->m_rrnti = 0x77;
    rrc->_mib.m_max_tier_depth = 3;
    run("set_relay_master\n");
    EXPECT_TRUE(mac.blocks.empty());
    me->m_state = RRC_CONNECTED;
    run("set_relay_master\n");
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_RELAY_MASTER_REQ});
    EXPECT_EQ(mac.rec<rrc_mac_relay_master_req_t>().device_id, 0x77);
    EXPECT_EQ(mac.rec<rrc_mac_relay_master_req_t>().tx_pow, 20);
    EXPECT_EQ(mac.rec<rrc_mac_relay_master_req_t>().rx_pow, -80);
    EXPECT_EQ(me->m_relay_master_requested, 1);
    EXPECT_GT(mac.blocks[0]->Length(), 0);
}

TEST_F(DeviceRrcCommands, RrcAndShowSysList) {
    std::string out = run("rrc\n");
    EXPECT_TRUE(has(out, "usage: rrc [rnti] [link] [detail] (ex rrc [0x1] [0] [1])\n")) << out;
    EXPECT_TRUE(has(out, "sps_period   =900\n")) << out;
    EXPECT_TRUE(has(out, "m_ctxt=NULL\n")) << out;
    EXPECT_TRUE(has(out, "================== RLR-Req")) << out;
    out = run("show_sys\n");
    EXPECT_TRUE(has(out, "================System=====================")) << out;
    // Create has not run and the parameter block is all zero, so this row shows the role's
    // built-in settings, in the same columns as the row checked after Create.
    EXPECT_TRUE(has(out, "0x064  380   0   1 900 10     5   2   0")) << out;
}

// The shell takes a plain function, which cannot capture the test's vector, so the recorder
// reaches it through this pointer.
std::vector<std::string>* g_dev_seen = nullptr;
// argv holds the arguments without the command name, hence the fixed start. The line's newline
// stays on the last argument, which is why the test expects "drec a\n".
void record_dev_cmd(void*, int argc, char** argv) {
    std::string line = "drec";
    for (int i = 0; i < argc; i++)
        line += std::string(" ") + argv[i];
    g_dev_seen->push_back(line);
}

// The device node's own start-up lines: config/shell_cmd_dev.conf, comments skipped.
TEST_F(DeviceRrcContexts, ShellCommandFileOfTheDeviceRunsItsLines) {
    std::vector<std::string> seen;
    g_dev_seen = &seen;
    MwShell::Instance()->SetCommand(nullptr, record_dev_cmd, 0, "drec", "test recorder");
    char tmpl[] = "/tmp/shellcmddev_XXXXXX";
    // mkdtemp writes the unique name into the buffer, so tmpl has to be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::filesystem::create_directories(dir + "/config");
    // The gateway's file is not the device's.
    std::ofstream(dir + "/config/shell_cmd.conf") << "drec gw\n";
    // The stream is a temporary, closed at the end of the statement, so the lines are on disk
    // before the role reads them.
    std::ofstream(dir + "/config/shell_cmd_dev.conf") << "drec a\n# drec b\ndrec c d\n";
    ASSERT_EQ(mw_set_exec_path(dir.c_str()), 0);
    std::string out = out_of([&] { rrc->read_config__shell_command(); });
    EXPECT_EQ(seen, (std::vector<std::string>{"drec a\n", "drec c d\n"}));
    EXPECT_TRUE(has(out, "CMD] drec a\n")) << out;

    // With the file gone the role reports the failed open and runs nothing.
    std::filesystem::remove(dir + "/config/shell_cmd_dev.conf");
    seen.clear();
    out = out_of([&] { rrc->read_config__shell_command(); });
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(has(out, "config/shell_cmd_dev.conf fopen error")) << out;
    // TearDown does not touch this path, so the test puts it back itself before the directory
    // goes.
    mw_set_exec_path("");
    std::filesystem::remove_all(dir);
    // seen ends with this test; the pointer must not outlive it.
    g_dev_seen = nullptr;
}

}  // namespace
