// The RRC's requests to RLC and PDCP read back field by field, and the chains their responses
// string together: establishment, meter registration and deregistration, release and
// re-establishment, each failure branch, delivery confirmations and RLC's retransmission
// failure.
#include "pdcp_msg.h"
#include "rlc_msg.h"
#include "rlc_types.h"
#include "rrc_code_tables.h"
#include "rrc_msg.h"
#include "rrc_neighbours.h"

namespace {

using RrcLowerTest = RrcNeighboursTest;

// Expects the poll retransmit time to be 50 times the coded configuration value plus an extra that
// depends on tier, relay entries and link. With sr_period index 3 the table gives 10, so a tier 0
// device on link 0 gets 100 * 10 = 1000 on top; the same device on link 1 gets nothing.
TEST_F(RrcLowerTest, RlcConfigurationAddsTheExtraPollTimeOfTheDevicesPlace) {
    RrcContext* c = device(0x20);
    RrcConnectionConfiguration& m6 = *c->m_rrcConnectionConfiguration;
    RadioResourceConfigDedicated& rr = m6.m_radioResourceConfigDedicated;
    rr.schedulingRequest_Config.sr_period = 3;
    const RlcConfigAm& srb = rr.srb_ToAddModList.elem.rlc_Config.u.am;
    // srb is a reference into the device's own configuration, so the expected base follows
    // whatever device() put there instead of repeating a number that could drift from it.
    const uint32_t base = 50u * rrc_code(tbl_poll_retx_timeout, srb.t_PollRetransmit);
    const struct {
        uint8_t tier;
        uint8_t relay_entries;
        uint8_t link;
        // Added to base, in the same unit. The tier share is 1000 for tier 1 and 2000 for tier 2;
        // a relay entry adds 100 times its own table value.
        uint32_t extra;
    } cases[] = {
        {0, 0, 0, 100u * tbl_sr_period[3]},  // 1000
        {1, 1, 0, 100u * tbl_sr_period[2] + 1000},
        {2, 0, 0, 2000},
        {0, 0, 1, 0},
    };
    for (const auto& k : cases) {
        c->m_tier_depth = k.tier;
        rr.relay_SchedulingRequest_ConfigList.n = k.relay_entries;
        // Element 0 is filled in even when n is 0. The {2, 0, 0} case therefore also shows that an
        // entry beyond the count is ignored: its extra stays at 2000, with no 100 *
        // tbl_sr_period[2] in it.
        rr.relay_SchedulingRequest_ConfigList.elem[0].ul.sr_period = 2;
        out_of([&] { EXPECT_EQ(rrc.snd_rrc_rlc_config_req(0x20, k.link, 1, c), 0); });
        ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_CONFIG_REQ});
        const auto& r = rlc.rec<rrc_rlc_config_req_t>();
        EXPECT_EQ(r.rlc_config__ex.u.am__ex.ul__ex.t_poll_retransmit, base + k.extra)
            << int(k.tier) << int(k.link);
        EXPECT_EQ(r.link, k.link);
        EXPECT_EQ(r.tier_depth, k.tier);
        // Sent blocks pile up in the recorder, and rec() without an index is used here for the
        // only block, so each round has to start empty.
        rlc.clear();
    }
    EXPECT_EQ(tbl_sr_period[3] * 100u, 1000u);

    // Every field of the signalling bearer, then the data bearer and the common channel.
    c->m_tier_depth = 0;
    // Three requests are recorded in one go and read back by position: 0 is channel 1, 1 is
    // channel 3, 2 is channel 0.
    out_of([&] {
        rrc.snd_rrc_rlc_config_req(0x20, 0, 1, c);
        rrc.snd_rrc_rlc_config_req(0x20, 0, 3, c);
        rrc.snd_rrc_rlc_config_req(0x20, 0, 0, c);
    });
    ASSERT_EQ(rlc.blocks.size(), 3u);
    const auto& s = rlc.rec<rrc_rlc_config_req_t>(0);
    EXPECT_EQ(s.rnti, 0x20);
    EXPECT_EQ(s.lc_id, 1);
    EXPECT_EQ(s.is_end_dev_rnti, 1);
    EXPECT_EQ(s.rlc_config__ex.t, static_cast<uint32_t>(rr.srb_ToAddModList.elem.rlc_Config.t));
    const rlc_config_am__ex_t& am = s.rlc_config__ex.u.am__ex;
    EXPECT_EQ(am.ul__ex.poll_pdu, rrc_code(tbl_poll_pdu_count, srb.pollPDU));
    EXPECT_EQ(am.ul__ex.poll_byte, rrc_code(tbl_poll_byte, srb.pollByte));
    EXPECT_EQ(am.ul__ex.max_retx_threshold,
              rrc_code(tbl_am_max_retx_threshold, srb.maxRetxThreshold));
    EXPECT_EQ(am.dl__ex.t_reordering, 50u * rrc_code(tbl_reordering_timeout, srb.t_Reordering));
    EXPECT_EQ(am.dl__ex.t_status_prohibit,
              50u * rrc_code(tbl_status_prohibit_timeout, srb.t_StatusProhibit));
    const RlcConfigAm& drb = rr.drb_ToAddModList.elem[0].rlc_Config.u.am;
    const auto& d = rlc.rec<rrc_rlc_config_req_t>(1);
    EXPECT_EQ(d.lc_id, 3);
    // The data bearer gets the same extra as the signalling bearer: sr_period is still index 3 and
    // the device is at tier 0 on link 0, hence 100 * 10 = 1000.
    EXPECT_EQ(d.rlc_config__ex.u.am__ex.ul__ex.t_poll_retransmit,
              50u * rrc_code(tbl_poll_retx_timeout, drb.t_PollRetransmit) + 1000);
    const auto& t = rlc.rec<rrc_rlc_config_req_t>(2);
    EXPECT_EQ(t.lc_id, 0);
    EXPECT_EQ(t.rlc_config__ex.t, static_cast<uint32_t>(rlc_config_type_tm));
    // Transparent mode has no poll timer. Reading the AM view of the record as 0 checks that the
    // part this mode does not use goes out zeroed, without leftovers.
    EXPECT_EQ(t.rlc_config__ex.u.am__ex.ul__ex.t_poll_retransmit, 0u);
    rlc.clear();

    // A channel without RLC configuration sends nothing.
    EXPECT_TRUE(has(out_of([&] { EXPECT_EQ(rrc.snd_rrc_rlc_config_req(0x20, 0, 2, c), -1); }),
                    "lcid=2 no RLC configuration"));
    EXPECT_TRUE(rlc.blocks.empty());
}

// Each request is built from the configuration as it stands at the moment of sending, so one data
// bearer is changed between calls to get a UM and an AM record out of the same channel.
TEST_F(RrcLowerTest, PdcpConfigurationByChannelAndMeterInfo) {
    RrcContext* c = device(0x21);
    DrbToAddMod& drb =
        c->m_rrcConnectionConfiguration->m_radioResourceConfigDedicated.drb_ToAddModList.elem[0];
    // Bearer, EPS bearer and channel get three different numbers, 2, 4 and 3, so that two swapped
    // fields in the request cannot go unnoticed.
    drb.drb_Identity = 2;
    drb.eps_BearerIdentity = 4;
    drb.logicalChannelIdentity = 3;
    drb.pdcp_Config.rlcBearer = rlcBearer_UM;
    drb.pdcp_Config.m.discardTimerPresent = 1;
    // An index into tbl_pdcp_discard_timeout, not a time. It counts only while discardTimerPresent
    // is set: the third request clears the flag, leaves the index at 2 and still has to carry a
    // timeout of 0.
    drb.pdcp_Config.discardTimer = 2;
    out_of([&] {
        rrc.snd_rrc_pdcp_config_req(0x21, 0, 1, c);
        rrc.snd_rrc_pdcp_config_req(0x21, 0, 3, c);
        drb.pdcp_Config.rlcBearer = rlcBearer_AM;
        drb.pdcp_Config.m.discardTimerPresent = 0;
        rrc.snd_rrc_pdcp_config_req(0x21, 0, 3, c);
        // Channel 4 has no bearer in the configuration, so the call fails and records no block;
        // that is why three requests are expected from four calls.
        EXPECT_EQ(rrc.snd_rrc_pdcp_config_req(0x21, 0, 4, c), -1);
    });
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>(3, RRC_PDCP_CONFIG_REQ));
    const auto& s = pdcp.rec<rrc_pdcp_config_req_t>(0);
    EXPECT_EQ(s.rnti, 0x21);
    EXPECT_EQ(s.tier_depth, 0);
    EXPECT_EQ(s.rb_id, 1);
    // A signalling bearer has no EPS bearer, which the request expresses as -1; 0 would read as a
    // bearer number.
    EXPECT_EQ(s.eb_id, -1);
    EXPECT_EQ(s.lc_id, 1);
    // The signalling bearer goes out with the same mode value, 2, as the AM data bearer below; the
    // UM one has 3.
    EXPECT_EQ(s.rlc_mode, 2);
    EXPECT_EQ(s.discard_timeout, 0u);
    const auto& um = pdcp.rec<rrc_pdcp_config_req_t>(1);
    EXPECT_EQ(um.rb_id, 2);
    EXPECT_EQ(um.eb_id, 4);
    EXPECT_EQ(um.lc_id, 3);
    EXPECT_EQ(um.rlc_mode, 3);
    EXPECT_EQ(um.discard_timeout, tbl_pdcp_discard_timeout[2]);
    const auto& am = pdcp.rec<rrc_pdcp_config_req_t>(2);
    EXPECT_EQ(am.rlc_mode, 2);
    EXPECT_EQ(am.discard_timeout, 0u);

    // RLC's meter information: UM receive with the SPS bearer's reordering time.
    RlcConfig& sps =
        c->m_rrcConnectionConfiguration->m_radioResourceConfigDedicated.sps_Config.rlc_Config;
    sps.t = 3;
    sps.u.um_Uni_Directional_DL.t_Reordering = 4;
    out_of([&] { rrc.snd_rrc_rlc_meter_info_req(0x21, 0); });
    ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_METER_INFO_REQ});
    const auto& mi = rlc.rec<rrc_rlc_meter_info_req_t>();
    EXPECT_EQ(mi.rnti, 0x21);
    // The configuration describes the bearer as unidirectional downlink, and RLC is told the
    // receiving side of it. The reordering index 4 is turned into a time the same way as for the
    // other bearers, 50 times the table value.
    EXPECT_EQ(mi.rlc_config__ex.t, static_cast<uint32_t>(rlc_config_type_um_rx));
    EXPECT_EQ(mi.rlc_config__ex.u.um_rx__ex.t_reordering, 50u * tbl_reordering_timeout[4]);
}

TEST_F(RrcLowerTest, LinkRequestsCarryTheDeviceAndItsLink) {
    device(0x22);
    // The senders share one signature, so a single loop can drive them through a member pointer,
    // each with the task it must reach and the message id it must use.
    typedef int (GatewayRrc::*Sender)(uint16_t, uint8_t);
    const struct {
        Sender send;
        RecordingTask* to;
        uint16_t id;
        // True for the senders that look the device up before sending. Those must stay silent for
        // an unknown rnti, while the others build the request from their arguments alone.
        bool needs_context;
    } cases[] = {
        {&GatewayRrc::snd_rrc_mac_release_req, &mac, RRC_MAC_RELEASE_REQ, false},
        {&GatewayRrc::snd_rrc_mac_suspend_req, &mac, RRC_MAC_SUSPEND_REQ, false},
        {&GatewayRrc::snd_rrc_mac_resume_req, &mac, RRC_MAC_RESUME_REQ, false},
        {&GatewayRrc::snd_rrc_rlc_suspend_req, &rlc, RRC_RLC_SUSPEND_REQ, false},
        {&GatewayRrc::snd_rrc_rlc_reestablish_req, &rlc, RRC_RLC_REESTABLISH_REQ, true},
        {&GatewayRrc::snd_rrc_rlc_resume_req, &rlc, RRC_RLC_RESUME_REQ, false},
        {&GatewayRrc::snd_rrc_rlc_reestablish_cplt, &rlc, RRC_RLC_REESTABLISH_CPLT, false},
        {&GatewayRrc::snd_rrc_rlc_rnti_release_req, &rlc, RRC_RLC_RNTI_RELEASE_REQ, false},
        {&GatewayRrc::snd_rrc_pdcp_meter_info_req, &pdcp, RRC_PDCP_METER_INFO_REQ, false},
        {&GatewayRrc::snd_rrc_pdcp_suspend_req, &pdcp, RRC_PDCP_SUSPEND_REQ, true},
        {&GatewayRrc::snd_rrc_pdcp_reestablish_req, &pdcp, RRC_PDCP_REESTABLISH_REQ, true},
        {&GatewayRrc::snd_rrc_pdcp_resume_req, &pdcp, RRC_PDCP_RESUME_REQ, true},
        {&GatewayRrc::snd_rrc_pdcp_rnti_release_req, &pdcp, RRC_PDCP_RNTI_RELEASE_REQ, false},
    };
    for (const auto& k : cases) {
        // Link 1 is passed although nothing in the test puts the device on that link: the argument
        // has to reach the record unchanged.
        out_of([&] { EXPECT_EQ((rrc.*k.send)(0x22, 1), 0) << std::hex << k.id; });
        ASSERT_EQ(k.to->ids(), std::vector<uint16_t>{k.id});
        // All of them share the layout {rnti, link, rsvd}.
        const auto& r = k.to->rec<rrc_rlc_link_req_t>();
        EXPECT_EQ(r.rnti, 0x22) << std::hex << k.id;
        EXPECT_EQ(r.link, 1) << std::hex << k.id;
        k.to->clear();
        // Without a context the ones that look it up send nothing.
        const std::string out = out_of([&] { (rrc.*k.send)(0x23, 0); });
        // No device 0x23 was created. The recorder was emptied just before, so the count is this
        // call's alone: 0 for a sender that needs the context, 1 for the rest.
        EXPECT_EQ(k.to->blocks.size(), k.needs_context ? 0u : 1u) << std::hex << k.id;
        if (k.needs_context) {
            EXPECT_TRUE(has(out, "ctxt null r=0x23")) << out;
        }
        k.to->clear();
    }
}

// The PDCP requests take only the channel from the caller and fetch the bearer numbers from the
// meter stored on it, here channel 7 with bearer 5. The RLC add request is handed its bearer
// number as an argument.
TEST_F(RrcLowerTest, MeterRequestsComeFromTheBearer) {
    RrcContext* c = device(0x24);
    c->m_link = 0;
    meter(c, 7, 5);
    out_of([&] {
        rrc.snd_rrc_pdcp_meter_add_req(c, 7);
        rrc.snd_rrc_pdcp_meter_delete_req(0x24, 0, 7);
        rrc.snd_rrc_rlc_meter_add_req(0x24, 0, 7, 5);
        rrc.snd_rrc_rlc_meter_delete_req(0x24, 0, 7);
    });
    ASSERT_EQ(pdcp.ids(), (std::vector<uint16_t>{RRC_PDCP_METER_ADD_REQ, RRC_PDCP_METER_DEL_REQ}));
    for (size_t i = 0; i < 2; ++i) {
        // Index 1 is the delete request read through the add request's type. This works only as
        // long as both records keep these four fields at the same place.
        const auto& r = pdcp.rec<rrc_pdcp_meter_add_req_t>(i);
        EXPECT_EQ(r.rnti, 0x24);
        EXPECT_EQ(r.eb_id, 5);
        EXPECT_EQ(r.rb_id, 5);
        EXPECT_EQ(r.lc_id, 7);
    }
    ASSERT_EQ(rlc.ids(), (std::vector<uint16_t>{RRC_RLC_METER_ADD_REQ, RRC_RLC_METER_DEL_REQ}));
    EXPECT_EQ(rlc.rec<rrc_rlc_meter_add_req_t>(0).lc_id, 7);
    EXPECT_EQ(rlc.rec<rrc_rlc_meter_add_req_t>(0).eb_id, 5);
    EXPECT_EQ(rlc.rec<rrc_rlc_meter_del_req_t>(1).lc_id, 7);
    pdcp.clear();

    // No bearer on the channel, or a channel past the table: the line, nothing sent.
    std::string out = out_of([&] {
        rrc.snd_rrc_pdcp_meter_add_req(c, 8);
        rrc.snd_rrc_pdcp_meter_delete_req(0x24, 0, 8);
        rrc.snd_rrc_pdcp_meter_add_req(c, 200);
    });
    EXPECT_TRUE(has(out, "snd_rrc_pdcp_meter_add_req] bearer_ctxt null r=0x24 lcid=8")) << out;
    // The delete request pads the rnti to three digits and names the link, unlike the add
    // request's line above, so the two expected texts differ on purpose.
    EXPECT_TRUE(has(out, "bearer_ctxt null r=0x024 l=mst lcid=8")) << out;
    EXPECT_TRUE(has(out, "lcid=200 out of range")) << out;
    EXPECT_TRUE(pdcp.blocks.empty());
}

// Empties the block pool first, so that the senders meet a failed allocation: they must return -1,
// log it and hand nothing to the task.
TEST_F(RrcLowerTest, WithoutABlockNothingIsSentOrLeaked) {
    std::vector<MwMsgBlock*> held;
    testing::internal::CaptureStdout();
    // Takes blocks until Assign returns null. Every block is kept in held, because the pool is
    // shared and has to be filled again afterwards.
    while (MwMsgBlock* b =
               MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 0, false))
        held.push_back(b);
    testing::internal::GetCapturedStdout();
    const std::string out = out_of([&] {
        EXPECT_EQ(rrc.snd_rrc_pdcp_rnti_release_req(0x25, 0), -1);
        EXPECT_EQ(rrc.snd_rrc_mac_release_req(0x25, 0), -1);
    });
    // The blocks go back before the results are checked. Only EXPECTs may stand between taking and
    // releasing them: an ASSERT would leave the test early and keep the pool empty for whatever
    // runs next.
    for (MwMsgBlock* b : held)
        b->Release();
    EXPECT_TRUE(has(out, "snd_rrc_pdcp_rnti_release_req] mblk err")) << out;
    EXPECT_TRUE(has(out, "snd_rrc_mac_release_req] mblk err")) << out;
    EXPECT_TRUE(pdcp.blocks.empty());
    EXPECT_TRUE(mac.blocks.empty());
}

// Walks the chain by serving each response and reading the request it triggers. For channels 1 and
// 3 PDCP is configured first and RLC second, and RLC's answer creates the bearer and moves on to
// the next channel: RLC 0, PDCP 1, RLC 1, PDCP 3, RLC 3. Then follow the meter information of PDCP
// and that of RLC, and last the MAC step.
TEST_F(RrcLowerTest, EstablishmentStepsOneToSeven) {
    RrcContext* c = device(0x30);
    rlc_rrc_config_rsp_t rc{0x30, 0, 0, 0};
    serve(RLC_RRC_CONFIG_RSP, rc);
    // Bearers are stored under their channel number and come into being with RLC's response, not
    // when the request is sent.
    ASSERT_NE(c->m_radioBearer[0], nullptr);
    EXPECT_EQ(c->m_radioBearer[0]->m_rbid, 0);
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_CONFIG_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_config_req_t>().lc_id, 1);
    // Emptied after each step, so the next ids() comparison proves that the response triggered
    // exactly one request.
    pdcp.clear();

    pdcp_rrc_config_rsp_t pc{0x30, 0, 1, 0};
    serve(PDCP_RRC_CONFIG_RSP, pc);
    ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_CONFIG_REQ});
    EXPECT_EQ(rlc.rec<rrc_rlc_config_req_t>().lc_id, 1);
    rlc.clear();

    rc.lc_id = 1;
    serve(RLC_RRC_CONFIG_RSP, rc);
    ASSERT_NE(c->m_radioBearer[1], nullptr);
    EXPECT_EQ(c->m_radioBearer[1]->m_rbid, 1);
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_CONFIG_REQ});
    pdcp.clear();

    pc.lc_id = 3;
    serve(PDCP_RRC_CONFIG_RSP, pc);
    EXPECT_EQ(rlc.rec<rrc_rlc_config_req_t>().lc_id, 3);
    rlc.clear();

    rc.lc_id = 3;
    serve(RLC_RRC_CONFIG_RSP, rc);
    ASSERT_NE(c->m_radioBearer[3], nullptr);
    EXPECT_EQ(c->m_radioBearer[3]->m_ebid, 1);
    // Channel 3 is the last one to configure, so its response leads out of the per-channel steps
    // and on to the meter information.
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_METER_INFO_REQ});

    pdcp_rrc_meter_info_rsp_t pm{0x30, 0, 0};
    serve(PDCP_RRC_METER_INFO_RSP, pm);
    ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_METER_INFO_REQ});

    // The MAC step is not built yet: it reports failure and the M6 becomes a reject.
    rlc_rrc_meter_info_rsp_t rm{0x30, 0, 0};
    EXPECT_TRUE(
        has(serve(RLC_RRC_METER_INFO_RSP, rm), "proc_rrc_mac_dedicated_config_req] r=0x30"));
    EXPECT_EQ(c->m_M6_reject, 1);

    // A C-RNTI above 1001 goes from the common channel straight to the MAC step.
    clear();
    device(1002);
    // 1002 is 0x3ea, the form in which the log line shows it. The response is for channel 0, which
    // for device 0x30 led to the PDCP configuration of channel 1.
    rc = {1002, 0, 0, 0};
    EXPECT_TRUE(has(serve(RLC_RRC_CONFIG_RSP, rc), "proc_rrc_mac_dedicated_config_req] r=0x3ea"));
    EXPECT_TRUE(pdcp.blocks.empty());

    // A channel that is not configured, or a bearer already there, stops the step.
    rc = {0x30, 0, 9, 0};
    EXPECT_TRUE(has(serve(RLC_RRC_CONFIG_RSP, rc), "lcid=9 not configured, dropped"));
    // Channel 3 got its bearer earlier in this test, so this response is a duplicate. Were it
    // taken again, the chain would go on and send another PDCP request.
    rc.lc_id = 3;
    serve(RLC_RRC_CONFIG_RSP, rc);
    EXPECT_TRUE(pdcp.blocks.empty());
}

// One device goes through three chains in turn. Each is driven by responses alone, and the
// recorders are emptied between them so that the order of requests can be compared as a whole.
TEST_F(RrcLowerTest, ReleaseAndReestablishmentChains) {
    RrcContext* c = device(0x31);
    // Release: PDCP, RLC, MAC, each on the previous response, failed or not.
    for (uint8_t result : {0, 1}) {
        // A release that asked PDCP.
        c->m_release_state = _rrc_releasing;
        // Set again on every round, so that the response served next answers a release still
        // waiting for PDCP.
        c->m_release_asked[rrc_release_pdcp] = 1;
        pdcp_rrc_rnti_release_rsp_t p{0x31, 0, result};
        std::string out = serve(PDCP_RRC_RNTI_RELEASE_RSP, p);
        // The line belongs to the failure only: it must appear for result 1 and be missing for
        // result 0, which comparing the two booleans checks in one statement.
        EXPECT_EQ(has(out, "] rx PDCP_RRC_RNTI_RELEASE_RSP r=0x31\n"), result != 0) << out;
        rlc_rrc_rnti_release_rsp_t r{0x31, 0, result};
        out = serve(RLC_RRC_RNTI_RELEASE_RSP, r);
        EXPECT_EQ(has(out, "rcv_rlc_rrc_rnti_release_rsp] Fail r=0x31 l=mst"), result != 0) << out;
    }
    // Two rounds, two requests for each layer: the failed round went on to RLC and MAC just like
    // the successful one, so a layer's failure does not leave a release stuck halfway.
    EXPECT_EQ(rlc.ids(), std::vector<uint16_t>(2, RRC_RLC_RNTI_RELEASE_REQ));
    EXPECT_EQ(mac.ids(), std::vector<uint16_t>(2, RRC_MAC_RELEASE_REQ));
    clear();
    // The same context is used for the chains below, so the marks of the release are taken off
    // first.
    c->m_release_state = _rrc_no_releasing;
    c->m_release_asked[rrc_release_mac] = 0;

    // Re-establishment: PDCP, RLC (on link 0), PDCP resume (link 0), RLC resume, MAC resume.
    pdcp_rrc_reestablish_rsp_t pr{0x31, 1, 0};
    serve(PDCP_RRC_REESTABLISH_RSP, pr);
    ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_REESTABLISH_REQ});
    // The response came in on link 1, yet the next request names link 0; the link is not simply
    // copied from the response.
    EXPECT_EQ(rlc.rec<rrc_rlc_reestablish_req_t>().link, 0);
    rlc_rrc_reestablish_rsp_t rr{0x31, 1, 0};
    serve(RLC_RRC_REESTABLISH_RSP, rr);
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_RESUME_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_resume_req_t>().link, 0);
    pdcp_rrc_resume_rsp_t pu{0x31, 0, 0};
    serve(PDCP_RRC_RESUME_RSP, pu);
    rlc_rrc_resume_rsp_t ru{0x31, 0, 0};
    serve(RLC_RRC_RESUME_RSP, ru);
    // RLC's recorder was not emptied since the first step, so this compares both of its requests
    // and their order.
    EXPECT_EQ(rlc.ids(), (std::vector<uint16_t>{RRC_RLC_REESTABLISH_REQ, RRC_RLC_RESUME_REQ}));
    EXPECT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_RESUME_REQ});
    clear();

    // Suspension: PDCP, then RLC, then MAC.
    pdcp_rrc_suspend_rsp_t ps{0x31, 0, 0};
    serve(PDCP_RRC_SUSPEND_RSP, ps);
    rlc_rrc_suspend_rsp_t rs{0x31, 0, 0};
    serve(RLC_RRC_SUSPEND_RSP, rs);
    EXPECT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_SUSPEND_REQ});
    EXPECT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_SUSPEND_REQ});
}

// Feeds a failed response of each kind to the same device and checks three things: the failure's
// own log line, that the context survives, and whether a release towards PDCP is started. In this
// table only the RLC meter information, RLC meter deletion and RLC re-establishment failures start
// one.
TEST_F(RrcLowerTest, EachFailureHasItsLineAndTheDeviceGoesThroughItsRelease) {
    struct Case {
        uint16_t id;
        const char* line;
        bool releases;  // the PDCP release request of the device goes out
    };
    // The texts are matched literally, including their differences: the RLC resume line prints the
    // rnti in decimal, so 0x32 appears there as r=50.
    const Case cases[] = {
        {RLC_RRC_CONFIG_RSP, "rcv_rlc_rrc_config_rsp] fail r=0x32 l=mst", false},
        {PDCP_RRC_CONFIG_RSP, "rcv_pdcp_rrc_config_rsp] fail r=0x32", false},
        {PDCP_RRC_METER_INFO_RSP, "rcv_pdcp_rrc_meter_info_rsp] fail r=0x32 l=mst", false},
        {RLC_RRC_METER_INFO_RSP, "rcv_rlc_rrc_meter_info_rsp] Fail", true},
        {PDCP_RRC_METER_ADD_RSP, "rcv_pdcp_rrc_meter_add_rsp] fail r=0x32", false},
        {RLC_RRC_METER_ADD_RSP, "rcv_rlc_rrc_meter_add_rsp] fail", false},
        {RLC_RRC_METER_DEL_RSP, "rcv_rlc_rrc_meter_del_rsp] fail r=0x32", true},
        {PDCP_RRC_SUSPEND_RSP, "rcv_pdcp_rrc_suspend_rsp] r=0x32 l=mst", false},
        {RLC_RRC_SUSPEND_RSP, "rcv_rlc_rrc_suspend_rsp] fail r=0x32 l=mst", false},
        {PDCP_RRC_REESTABLISH_RSP, "Recv PDCP Reest Fail", false},
        {RLC_RRC_REESTABLISH_RSP, "rcv_rlc_rrc_reestablish_rsp] fail r=0x32 l=mst", true},
        {PDCP_RRC_RESUME_RSP, "Recv PDCP Resume Fail", false},
        {RLC_RRC_RESUME_RSP, "rcv_rlc_rrc_resume_rsp] fail r=50 l=mst", false},
        {RLC_RRC_RELEASE_RSP, "rcv_rlc_rrc_release_rsp] fail r=0x32", false},
    };
    RrcContext* d = device(0x32);
    for (const Case& k : cases) {
        // Some cases start a release of the device. Without this reset the next case would begin
        // with a device already being released.
        d->m_release_state = _rrc_no_releasing;
        // Every one of these records starts {rnti, link, ...}; the result sits at byte 3, 4 or
        // 8: a block holding all three as 2 covers each (any non-zero result is a failure).
        uint8_t rec[12] = {0x32, 0, 0, 2, 2, 0, 0, 0, 2, 0, 0, 0};
        // The record is raw bytes, with the rnti as 0x32 followed by 0, so it reads as 0x32 on a
        // little-endian host. In records whose result comes later, byte 3 merely becomes a channel
        // number of 2.
        MwMsgBlock* mblk = rrc_test_block(k.id, rec, sizeof(rec));
        rrc.note_answered_request(mblk);
        const std::string out = out_of([&] { rrc.ProcessMblk(mblk); });
        EXPECT_TRUE(has(out, k.line)) << std::hex << k.id << ": " << out;
        // Even where a release starts, the device must still be there: at this point only the
        // request to PDCP has gone out and no answer has come back.
        EXPECT_TRUE(rrc.IsPresentRrcContext(0x32)) << std::hex << k.id;
        EXPECT_EQ(pdcp.ids(), k.releases ? std::vector<uint16_t>{RRC_PDCP_RNTI_RELEASE_REQ}
                                         : std::vector<uint16_t>{})
            << std::hex << k.id;
        // A failure must not carry the chain on to the next layer, so RLC and MAC get nothing,
        // whether or not the device is released.
        EXPECT_TRUE(rlc.blocks.empty() && mac.blocks.empty()) << std::hex << k.id;
        clear();
    }
}

// Meters are added strictly one at a time: PDCP, then RLC for channel 5, and only RLC's answer
// starts channel 6. When the count of finished meters reaches m_num_of_reg_meter, the registration
// is answered and the device becomes connected.
TEST_F(RrcLowerTest, TwoMetersRegisterOneAfterTheOther) {
    RrcContext* c = device(0x33);
    RadioBearer* m5 = meter(c, 5, 3);
    RadioBearer* m6 = meter(c, 6, 4);
    // Channel 6 has the later frame, 22 against 20, and is the one that must end up marked with
    // m_last_meter_bearer.
    m5->m_last_sps_frame = 20;
    m6->m_last_sps_frame = 22;
    c->m_num_of_reg_meter = 2;
    c->m_meter_add_lcid = 5;  // the registration asked PDCP for the first one

    pdcp_rrc_meter_add_rsp_t pa{0x33, 0, 5, 0};
    serve(PDCP_RRC_METER_ADD_RSP, pa);
    // PDCP's answer only moves the meter to its intermediate state; it counts as added once RLC
    // has answered too.
    EXPECT_EQ(m5->m_addState, _pdcp_config);
    ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_METER_ADD_REQ});
    EXPECT_EQ(rlc.rec<rrc_rlc_meter_add_req_t>().eb_id, 3);
    rlc_rrc_meter_add_rsp_t ra{0x33, 0, 5, 0, {}};
    std::string out = serve(RLC_RRC_METER_ADD_RSP, ra);
    // One of two meters is done, so the step goes on to the next channel instead of answering the
    // device.
    EXPECT_TRUE(has(out, "cnt=1 add_num=2")) << out;
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_METER_ADD_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_meter_add_req_t>().lc_id, 6);

    pa.lc_id = 6;
    serve(PDCP_RRC_METER_ADD_RSP, pa);
    ra.lc_id = 6;
    serve(RLC_RRC_METER_ADD_RSP, ra);
    EXPECT_EQ(m5->m_last_meter_bearer, 0);
    EXPECT_EQ(m6->m_last_meter_bearer, 1);
    // The M8, and the device is connected.
    ASSERT_EQ(pdcp.ids(), (std::vector<uint16_t>{RRC_PDCP_METER_ADD_REQ, RRC_PDCP_PDU_REQ}));
    // Index 1, because the add request for channel 6 is still in the recorder at index 0.
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>(1).report_msg_type, 0x405);
    EXPECT_EQ(c->m_state, RRC_CONNECTED);
    EXPECT_EQ(m5->m_state, _completely_register);

    // A channel from outside the table or without a bearer is dropped.
    pa.lc_id = 35;
    out = serve(PDCP_RRC_METER_ADD_RSP, pa);
    EXPECT_TRUE(has(out, "lcid=35 out of range")) << out;
    ra.lc_id = 9;
    out = serve(RLC_RRC_METER_ADD_RSP, ra);
    EXPECT_TRUE(has(out, "meter_add_step] bearer_ctxt is NULL r=0x33 lcid=9")) << out;
    // The two add requests for channels 5 and 6 from above; the two dropped responses added none.
    EXPECT_EQ(rlc.blocks.size(), 2u);
}

// Deletion runs like registration, one meter at a time through PDCP and then RLC. The last RLC
// answer removes the meters marked _delete, lowers the total and, unless the device has already
// completed the gateway's command, sends the device its answer.
TEST_F(RrcLowerTest, MetersDeregisterAndGoWithTheDevicesCompletion) {
    RrcContext* c = device(0x34);
    meter(c, 5, 3, _delete);
    meter(c, 6, 4, _delete);
    meter(c, 7, 5, _completely_register);
    c->AddMeterSPS(0);
    c->AddMeterSPS(1);
    // Three meters exist and two of them go, so the total must end at 3 - 2 = 1, with channel 7
    // left untouched.
    c->m_num_of_total_meter = 3;
    c->m_num_of_dereg_meter = 2;

    // PDCP's failure still deletes the meter in RLC.
    pdcp_rrc_meter_del_rsp_t pd{0x34, 0, 5, 1};
    std::string out = serve(PDCP_RRC_METER_DEL_RSP, pd);
    EXPECT_TRUE(has(out, "Recv PDCP Meter Delete Fail")) << out;
    ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_METER_DEL_REQ});
    // The state moves on in spite of PDCP's failure; otherwise the RLC answer below would find the
    // meter at the wrong step.
    EXPECT_EQ(c->m_radioBearer[5]->m_delState, _pdcp_config);

    rlc_rrc_meter_del_rsp_t rd{0x34, 0, 5, 0, {}};
    serve(RLC_RRC_METER_DEL_RSP, rd);
    // The request for channel 6 goes out only now, after RLC has finished with channel 5.
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_METER_DEL_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_meter_del_req_t>().lc_id, 6);

    // The device asked: the last deletion answers it and the meters go.
    rd.lc_id = 6;
    pdcp.clear();
    serve(RLC_RRC_METER_DEL_RSP, rd);
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    EXPECT_EQ(c->m_radioBearer[5], nullptr);
    EXPECT_EQ(c->m_radioBearer[6], nullptr);
    EXPECT_NE(c->m_radioBearer[7], nullptr);
    EXPECT_EQ(c->m_num_of_total_meter, 1);

    // Once the device completed the gateway's command, the meters go without an answer.
    meter(c, 5, 3, _delete);
    // Channel 5 is set up anew beside the surviving channel 7, so one of two meters goes and the
    // total falls to 1 again.
    c->m_num_of_dereg_meter = 1;
    c->m_num_of_total_meter = 2;
    // Decides between the two endings: when set, the last deletion sends no PDU. It is cleared at
    // the end, so that a later deregistration asked for by the device is answered again.
    c->m_recvDeregisterCmpltFlag = 1;
    pdcp.clear();
    // The assignment puts the channel back from 6 to 5 and passes the same record on. PDCP's step
    // is left out here, as only the last answer matters.
    serve(RLC_RRC_METER_DEL_RSP, rd = {0x34, 0, 5, 0, {}});
    EXPECT_TRUE(pdcp.blocks.empty());
    EXPECT_EQ(c->m_radioBearer[5], nullptr);
    EXPECT_EQ(c->m_num_of_total_meter, 1);
    EXPECT_EQ(c->m_recvDeregisterCmpltFlag, 0);
}

// What a delivery confirmation triggers depends on the type of the message delivered and on the
// device's state, such as its tier, the M8 result or a running T331. A message that was not
// delivered triggers nothing.
TEST_F(RrcLowerTest, DeliveryConfirmationsByType) {
    RrcContext* c = device(0x35);
    rlc_rrc_report_cnf_t cnf{0x35, 0, 1, 5, 0, {}};

    // M8 delivered with a failed registration: tier 0 is released, a relayed device waits.
    c->m_M8_result = 1;
    serve(RLC_RRC_REPORT_CNF, cnf);
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_RNTI_RELEASE_REQ});
    pdcp.clear();
    // Stays at 1 for the rest of the test, so the table of types below runs for a relayed device.
    c->m_tier_depth = 1;
    std::string out = serve(RLC_RRC_REPORT_CNF, cnf);
    EXPECT_TRUE(has(out, "M8_result=1\n")) << out;
    EXPECT_NE(c->m_timer_RelCmd, nullptr);
    EXPECT_TRUE(pdcp.blocks.empty());
    // The waiting device was given a timer in place of a release. It is stopped by hand so that it
    // does not run on into the checks that follow.
    out_of([&] { rrc.stop_RelCmd_timer(c); });
    c->m_M8_result = 0;
    serve(RLC_RRC_REPORT_CNF, cnf);
    EXPECT_TRUE(pdcp.blocks.empty());

    const struct {
        uint8_t type;
        const char* line;
        bool release_req;
    } cases[] = {
        {6, "-> RRC_PDCP_RNTI_RELEASE_REQ r=0x35", true},
        {10, "proc_rrc_pdcp_rnti_release_req] r=0x35", true},
        {11, "-> RRC_PDCP_SUSPEND_REQ r=0x35", true},
        {12, "proc_rrc_pdcp_rnti_release_req] r=0x35", true},
        {13, "proc_rrc_pdcp_rnti_release_req] r=0x35", true},
        {17, "type=DeviceReleaseCommand T331 not running, nothing released", false},
        {19, "rcv_rlc_rrc_report_cnf] r=0x35 type=RelayLinkRscCmd", false},
    };
    for (const auto& k : cases) {
        // Most types below start a release or a suspension, so both states are put back before
        // each confirmation.
        c->m_release_state = _rrc_no_releasing;
        c->m_suspendState = _rrc_not_suspend;
        cnf.msg_type = k.type;
        out = serve(RLC_RRC_REPORT_CNF, cnf);
        EXPECT_TRUE(has(out, k.line)) << int(k.type) << ": " << out;
        // Only the number of PDCP requests is compared. Type 11 sends a suspend request and not a
        // release, and it is the log line that tells them apart.
        EXPECT_EQ(pdcp.blocks.size(), k.release_req ? 1u : 0u) << int(k.type);
        pdcp.clear();
    }
    // While its T331 runs, the release command names the device to release, or none.
    cnf.msg_type = 17;
    out_of([&] { rrc.start_T331(c); });
    out = serve(RLC_RRC_REPORT_CNF, cnf);
    EXPECT_TRUE(has(out, "r=0x35 type=DeviceReleaseCommand release_dev_rnti=0")) << out;
    // The confirmation ends T331 even when there is no device to release, so the timer has to be
    // started again for the next case.
    EXPECT_EQ(c->m_T331, nullptr);
    EXPECT_TRUE(pdcp.blocks.empty());
    // The device to be released is another one than the device that got the command: the
    // confirmation is for 0x35, and the release must go out for 0x99.
    c->m_release_dev_rnti = 0x99;
    c->m_release_dev_made = device(0x99)->m_made;
    out_of([&] { rrc.start_T331(c); });
    serve(RLC_RRC_REPORT_CNF, cnf);
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_RNTI_RELEASE_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_rnti_release_req_t>().rnti, 0x99);
    // The name is used up by the release, so another confirmation cannot release 0x99 a second
    // time.
    EXPECT_EQ(c->m_release_dev_rnti, 0);
    pdcp.clear();
    // Not delivered: only the line.
    cnf.msg_type = 6;
    // The same type 6 led to a release in the table above; with a failed delivery it must not.
    cnf.result = 1;
    out = serve(RLC_RRC_REPORT_CNF, cnf);
    EXPECT_TRUE(has(out, "msg_type=MeterRegisterReject fail")) << out;
    EXPECT_TRUE(pdcp.blocks.empty());
}

// When RLC gives up on a device that has a relay parent, the gateway does not message that device:
// the PDU goes to the relay, 0x36, although the report names 0x37. The failure is also counted.
TEST_F(RrcLowerTest, RetransmissionFailureReleasesTheDelegateAndIsCounted) {
    RrcContext* relay = device(0x36);
    RrcContext* c = device(0x37);
    c->m_relay_parent_ctxt = relay;
    rlc_rrc_report_ind_t ind{0x37, 0, 3, rlc_rrc_report_type_max_retx_over, {}};
    std::string out = serve(RLC_RRC_REPORT_IND, ind);
    EXPECT_TRUE(has(out, "<- RLC_RRC_REPORT_IND rlc_retx_over r=0x37 lcid=3")) << out;
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().rnti, 0x36);
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().report_msg_type, 0x40B);
    EXPECT_EQ(relay->m_t330_cause, 2);
    pdcp.clear();
    EXPECT_EQ(tl.total_reest.rlc_retx_over_cnt, 1);
    c->m_relay_parent_ctxt = nullptr;

    // A report of another type is neither acted on nor counted, so the counter stays at the 1 from
    // before.
    ind.msg_type = 0;
    serve(RLC_RRC_REPORT_IND, ind);
    EXPECT_TRUE(pdcp.blocks.empty());
    EXPECT_EQ(tl.total_reest.rlc_retx_over_cnt, 1);
}

// The same indication is served twice. Without m_is_reestablish_ind it is only logged; with the
// flag set it enters the re-establishment.
TEST_F(RrcLowerTest, ReestablishmentCompleteFromRlcResumesTheDevice) {
    RrcContext* c = device(0x38);
    rlc_rrc_reestablish_cplt_t ind{0x38, 0, 0};
    std::string out = serve(RLC_RRC_REESTABLISH_CPLT, ind);
    EXPECT_TRUE(has(out, "reest_ind=0")) << out;
    c->m_is_reestablish_ind = 1;
    out = serve(RLC_RRC_REESTABLISH_CPLT, ind);
    EXPECT_TRUE(has(out, "proc_rrc_pdcp_reestablish_req] r=0x38 l=mst")) << out;
    // Not suspended: nothing to re-establish.
    EXPECT_TRUE(pdcp.blocks.empty());
    // The flag is good for one indication: it is cleared even though the device was not suspended
    // and no request went out.
    EXPECT_EQ(c->m_is_reestablish_ind, 0);
}

}  // namespace
