// The RRC's requests to the MAC and its indications to DDC read back field by field, the MAC's
// responses and reports, the frame indication's SPS watch, the end of a release, DDC's SPS
// notice and release request, and the re-establishment answer the MAC gets before its call
// returns.
#include "ddc_msg.h"
#include "mac_msg.h"
#include "pdcp_msg.h"
#include "rlc_msg.h"
#include "rrc_code_tables.h"
#include "rrc_msg.h"
#include "rrc_neighbours.h"

namespace {

using RrcMacTest = RrcNeighboursTest;

// The periods go in as table indexes and come out as the tables' values, both in the record to the
// MAC and in the copy the context keeps. Most input values differ from one another, so that two
// fields swapped while filling the record show up as a wrong number.
TEST_F(RrcMacTest, DedicatedConfigurationFillsEveryFieldAndTheContextsCopy) {
    RrcContext* relay = device(0x40);
    RrcContext* c = device(0x41);
    // The record's delegate_rnti is taken from this parent, so the expected value further down is
    // the relay's 0x40 and not the device's own 0x41.
    c->m_relay_parent_ctxt = relay;
    c->m_link = 0;
    c->m_tier_depth = 1;
    c->m_dlSnr = 17;
    SchedulingRequestConfig ul;
    ul.is_odd_frame = 1;
    ul.sr_period = 2;
    ul.sf = 7;
    ul.slot = 1;
    ul.carrier = 3;
    ul.location = 1;
    ul.shift = 9;
    // The downlink starts as a copy of the uplink, then differs in period, subframe and odd frame
    // only. Those three are what tells the two directions apart in the record; the shift of 9 is
    // the same for both.
    SchedulingRequestConfig dl = ul;
    dl.sr_period = 3;
    dl.sf = 4;
    dl.is_odd_frame = 0;
    CqiConfig cqi;
    cqi.fr = 12;
    cqi.cqi_period = 5;
    cqi.sf = 6;
    cqi.slot = 1;
    cqi.carrier = 2;
    cqi.location = 1;
    const std::string out = out_of([&] {
        // After the three resources come the HARQ retransmissions, the CQI and SR limits, tpc,
        // n310 and n311, as 4 to 9. The rising values tie each argument to one field below.
        EXPECT_EQ(rrc.snd_rrc_mac_dedicated_config_req(c, &cqi, &ul, &dl, 4, 5, 6, 7, 8, 9), 0);
    });
    EXPECT_TRUE(has(out, "-> RRC_MAC_DEDICATED_CONFIG_REQ r=0x41 l=mst\n")) << out;
    EXPECT_TRUE(has(out, "< RRC_MAC_DEDICATED_CONFIG_REQ >")) << out;
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_DEDICATED_CONFIG_REQ});
    const auto& r = mac.rec<rrc_mac_dedicated_config_req_t>();
    EXPECT_EQ(r.rnti, 0x41);
    EXPECT_EQ(r.link, 0);
    EXPECT_EQ(r.tier_depth, 1);
    EXPECT_EQ(r.delegate_rnti, 0x40);
    EXPECT_EQ(r.maxHarqReTxCount, 4);
    EXPECT_EQ(r.max_cqi_cnt, 5);
    EXPECT_EQ(r.max_sr_count, 6);
    EXPECT_EQ(r.tpc, 7);
    EXPECT_EQ(r.n310, 8);
    EXPECT_EQ(r.n311, 9);
    EXPECT_EQ(r.dl_snr, 17);
    EXPECT_EQ(r.is_ul_sr_enabled, 1);
    // The configuration's sr_period of 2 is an index: the record must carry tbl_sr_period[2],
    // never the 2 itself. The downlink's 3 and the CQI's 5 are looked up in the same way.
    EXPECT_EQ(r.ul_sr_period, tbl_sr_period[2]);
    EXPECT_EQ(r.ul_sr_subframe, 7);
    EXPECT_EQ(r.ul_sr_slot, 1);
    EXPECT_EQ(r.ul_sr_carrier, 3);
    EXPECT_EQ(r.ul_sr_loc, 1);
    EXPECT_EQ(r.ul_sr_shift, 9);
    EXPECT_EQ(r.ul_sr_is_odd_frame, 1);
    EXPECT_EQ(r.is_dl_sr_enabled, 1);
    EXPECT_EQ(r.dl_sr_period, tbl_sr_period[3]);
    EXPECT_EQ(r.dl_sr_subframe, 4);
    EXPECT_EQ(r.dl_sr_is_odd_frame, 0);
    EXPECT_EQ(r.dl_sr_shift, 9);
    EXPECT_EQ(r.is_cqi_enabled, 1);
    EXPECT_EQ(r.cqi_period, tbl_cqi_period[5]);
    EXPECT_EQ(r.cqi_frame, 12);
    EXPECT_EQ(r.cqi_subframe, 6);
    EXPECT_EQ(r.cqi_slot, 1);
    EXPECT_EQ(r.cqi_carrier, 2);
    EXPECT_EQ(r.cqi_loc, 1);
    // The copy in the context is filled by the same call and holds the looked-up periods, not the
    // indexes, so it can be compared directly with what the MAC was sent.
    const rrc_ctxt_mac_config_t& mc = c->mac_config;
    EXPECT_EQ(mc.cqi.enabled, 1u);
    EXPECT_EQ(mc.cqi.period, tbl_cqi_period[5]);
    EXPECT_EQ(mc.cqi.fr, 12u);
    EXPECT_EQ(mc.cqi.sf, 6u);
    EXPECT_EQ(mc.cqi.car, 2u);
    EXPECT_EQ(mc.ul_sr.enabled, 1u);
    EXPECT_EQ(mc.ul_sr.period, tbl_sr_period[2]);
    EXPECT_EQ(mc.ul_sr.sf, 7u);
    EXPECT_EQ(mc.ul_sr.shift, 9u);
    EXPECT_EQ(mc.maxHARQ_tx, 4);
    EXPECT_EQ(mc.max_cqi, 5);
    EXPECT_EQ(mc.max_sr, 6);
    // Leaves the second request as the only record, so that nothing of the first can satisfy the
    // checks that follow.
    mac.clear();

    // Absent resources are not enabled, here or in the copy.
    out_of([&] {
        rrc.snd_rrc_mac_dedicated_config_req(c, nullptr, nullptr, nullptr, 1, 2, 3, 0, 0, 0);
    });
    const auto& n = mac.rec<rrc_mac_dedicated_config_req_t>();
    EXPECT_EQ(n.is_ul_sr_enabled + n.is_dl_sr_enabled + n.is_cqi_enabled, 0);
    EXPECT_EQ(n.ul_sr_period + n.cqi_period, 0);
    // Both flags were 1 after the first request, so a null resource has to overwrite the copy and
    // not merely leave it alone.
    EXPECT_EQ(c->mac_config.cqi.enabled + c->mac_config.ul_sr.enabled, 0u);
}

// A failed response starts the release of the device. A good one sends a message that depends on
// m_M6_reject, and the way it travels depends on the tier: RLC for a device at tier 0, PDCP under
// the relay's C-RNTI for a relayed one.
TEST_F(RrcMacTest, DedicatedConfigurationResponse) {
    RrcContext* c = device(0x42, 0x1234);
    // The last member is the result; 1 stands for a failure here, and 0 is set below for the good
    // answers.
    mac_rrc_dedicated_config_rsp_t rsp{0x42, 0, 1};
    std::string out = serve(MAC_RRC_DEDICATED_CONFIG_RSP, rsp);
    EXPECT_TRUE(has(out, "rx MAC_RRC_DEDICATED_CONFIG_RSP Fail r=0x42")) << out;
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_RNTI_RELEASE_REQ});
    pdcp.clear();

    rsp.result = 0;
    // The failure above began a release on this same context. The state is put back so that the
    // cases below run as for a device that is not going away.
    c->m_release_state = _rrc_no_releasing;
    c->m_M6_reject = 1;
    serve(MAC_RRC_DEDICATED_CONFIG_RSP, rsp);
    ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_PDU_REQ});
    EXPECT_EQ(rlc.rec<rrc_rlc_pdu_req_t>().report_msg_type, 0x40D);
    // A reject expects no further message from the device, so only the release timer runs. In the
    // accepted case below it is the M7 timer that must exist.
    EXPECT_EQ(c->m_timer_WF_M7, nullptr);
    EXPECT_NE(c->m_timer_Rel, nullptr);
    rlc.clear();
    c->m_M6_reject = 0;
    // The context gets its own heap copy of the default message, so the shared default stays
    // untouched. The test does not delete the copy after handing the pointer over.
    c->m_rrcConnectionConfiguration = new RrcConnectionConfiguration(*rrc.default_m6());
    d_new(c->m_rrcConnectionConfiguration, sizeof(RrcConnectionConfiguration), 0, __func__,
          __LINE__);
    serve(MAC_RRC_DEDICATED_CONFIG_RSP, rsp);
    ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_PDU_REQ});
    EXPECT_EQ(rlc.rec<rrc_rlc_pdu_req_t>().report_msg_type, 0x401);
    EXPECT_EQ(c->m_m6_sent, 1);
    EXPECT_NE(c->m_timer_WF_M7, nullptr);
    // Relayed: through the relay's signalling bearer.
    RrcContext* r = device(0x43);
    RrcContext* d = device(0x44);
    d->m_tier_depth = 1;
    d->m_relay_parent_ctxt = r;
    // The record is reassigned inside the call: C-RNTI 0x44, result 0. RRC_PDCP_PDU_REQ then names
    // the parent 0x43, because a device at tier depth 1 is reached through its relay.
    serve(MAC_RRC_DEDICATED_CONFIG_RSP, rsp = {0x44, 0, 0});
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().rnti, 0x43);
}

// The ids are packed without gaps, in the order of the logical channels, and num_of_meter counts
// the bearers that exist at the time of the call. The context's own m_num_of_total_meter does not
// decide it.
TEST_F(RrcMacTest, RegistrationIndicationsPackTheMetersPresent) {
    RrcContext* c = device(0x43, 0xABCD);
    c->m_tier_depth = 2;
    c->m_svc_type = 3;
    c->m_vorel_attach = 1;
    // The second argument is the logical channel and the third the bearer id reported to DDC:
    // channel 5 carries id 3, channel 7 carries id 9.
    meter(c, 5, 3);
    meter(c, 7, 9);
    // Three were registered; the one of channel 6 has been deregistered since.
    c->m_num_of_total_meter = 3;
    out_of([&] {
        rrc.snd_rrc_ddc_reg_ind(0x43);
        rrc.snd_rrc_ddc_dereg_ind(0x43);
    });
    ASSERT_EQ(ddc.ids(), (std::vector<uint16_t>{RRC_DDC_REG_IND, RRC_DDC_DEREG_IND}));
    const auto& reg = ddc.rec<rrc_ddc_reg_ind_t>(0);
    EXPECT_EQ(reg.rnti, 0x43);
    EXPECT_EQ(reg.tier_depth, 2);
    EXPECT_EQ(reg.svc_type, 3);
    EXPECT_EQ(reg.equip_id, 0xABCDu);
    EXPECT_EQ(reg.vorel_attach, 1);
    // Channel 6 is empty, so 2 is reported although the context's total says 3. Id 9 of channel 7
    // moves up to index 1 and index 2 stays 0.
    EXPECT_EQ(reg.num_of_meter, 2);
    EXPECT_EQ(reg.eb_id[0], 3);
    EXPECT_EQ(reg.eb_id[1], 9);
    EXPECT_EQ(reg.eb_id[2], 0);
    const auto& dereg = ddc.rec<rrc_ddc_dereg_ind_t>(1);
    EXPECT_EQ(dereg.rnti, 0x43);
    EXPECT_EQ(dereg.num_of_meter, 2);
    EXPECT_EQ(dereg.eb_id[1], 9);
    ddc.clear();

    // Every meter slot taken: thirty, and not one past the record.
    for (int lcid = 5; lcid < RRC_MAX_RADIO_BEARER; ++lcid)
        if (c->m_radioBearer[lcid] == nullptr)
            meter(c, lcid, static_cast<uint8_t>(lcid - 2));
    // A total above the thirty slots must not stretch the loop that fills the record; the count
    // reported below is still 30.
    c->m_num_of_total_meter = 40;
    out_of([&] { rrc.snd_rrc_ddc_reg_ind(0x43); });
    const auto& full = ddc.rec<rrc_ddc_reg_ind_t>(0);
    EXPECT_EQ(full.num_of_meter, 30);
    // Index 29 belongs to channel 5 + 29 = 34, whose id was made as 34 - 2 = 32. It is the last id
    // that fits.
    EXPECT_EQ(full.eb_id[29], 32);
    EXPECT_EQ(full.rsvd2[0], 0);

    // No context: nothing.
    ddc.clear();
    out_of([&] { EXPECT_EQ(rrc.snd_rrc_ddc_reg_ind(0x44), -1); });
    EXPECT_TRUE(ddc.blocks.empty());
}

// A release response is acted on only if two things hold: the context is being released, and the
// MAC was asked for its part. Each is tried missing in turn before both are set. What follows the
// release depends on whether the device was connected and whether it left a new connection request
// behind.
TEST_F(RrcMacTest, ReleaseResponseTellsDdcOfAConnectedDeviceBeforeItGoes) {
    RrcContext* c = device(0x45, 0x4545);
    c->m_state = RRC_CONNECTED;
    meter(c, 5, 3);
    int shift = 0;
    // This is a reference to the map RRC itself works on, so searches and counts after each
    // response show its live state.
    GatewayResourceMap& map = rrc.resource_map();
    gatewaySystemDB.m_main_sps_offset = gatewaySystemDB.m_relay_sps_offset = 10;
    // The map is configured before the first allocation is made from it; the two allocations below
    // must succeed for the later checks of their return to mean anything.
    out_of([&] { rrc.InitConfig(); });
    std::string taken = out_of([&] {
        EXPECT_NE(map.alloc_cqi_resource(0x45, 0x4545), nullptr);
        EXPECT_NE(map.alloc_sr_resource(0x45, 0x4545, -80, &shift, 0), nullptr);
    });
    ASSERT_EQ(map.m_cqiAllocCount, 1) << taken;
    // The result stays 1, a failure, for all three servings. The last one still completes the
    // release: the failure is logged, and the context and its resources go all the same.
    mac_rrc_release_rsp_t rsp{0x45, 0, 1};
    // An answer to a release nobody asked for leaves the context and its resources.
    std::string out = serve(MAC_RRC_RELEASE_RSP, rsp);
    EXPECT_TRUE(has(out, "r=0x45 is not being released, context kept")) << out;
    EXPECT_TRUE(rrc.IsPresentRrcContext(0x45));
    EXPECT_NE(map.SearchCqiResource(0x45), nullptr);
    EXPECT_TRUE(ddc.blocks.empty());
    // Being released, but the MAC not asked yet: still kept.
    c->m_release_state = _rrc_releasing;
    out = serve(MAC_RRC_RELEASE_RSP, rsp);
    EXPECT_TRUE(has(out, "r=0x45 waits for no MAC release answer, nothing started")) << out;
    EXPECT_TRUE(rrc.IsPresentRrcContext(0x45));
    // This is the second of the two conditions. With it set, the very same response that was
    // ignored twice now ends the release.
    c->m_release_asked[rrc_release_mac] = 1;
    out = serve(MAC_RRC_RELEASE_RSP, rsp);
    EXPECT_TRUE(has(out, "rcv_mac_rrc_release_rsp] Fail r=0x45")) << out;
    EXPECT_TRUE(has(out, "Release Complete r=0x45 l=mst equip=0x4545")) << out;
    // The device's CQI and SR resources go back to the map.
    EXPECT_EQ(map.SearchCqiResource(0x45), nullptr);
    EXPECT_EQ(map.SearchSrEntity(0x45), nullptr);
    EXPECT_EQ(map.m_cqiAllocCount, 0);
    ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_DEREG_IND});
    // The one meter is still counted, so the deregistration has to be built while the context and
    // its bearers exist. Removing the context first would leave DDC without the ids.
    EXPECT_EQ(ddc.rec<rrc_ddc_dereg_ind_t>().num_of_meter, 1);
    // The context c pointed to is gone from here on; c is given a new device before it is used
    // again.
    EXPECT_FALSE(rrc.IsPresentRrcContext(0x45));
    ddc.clear();

    // Never connected, relayed: no deregistration, the relay resources go.
    c = device(0x46, 0x4646);
    c->m_tier_depth = 1;
    c->m_release_state = _rrc_releasing;
    c->m_release_asked[rrc_release_mac] = 1;
    out = serve(MAC_RRC_RELEASE_RSP, rsp = {0x46, 0, 0});
    EXPECT_TRUE(ddc.blocks.empty());
    EXPECT_FALSE(rrc.IsPresentRrcContext(0x46));

    // A connection request kept during the release is admitted once the context is gone.
    c = device(0x47, 0x4747);
    c->m_release_state = _rrc_releasing;
    c->m_release_asked[rrc_release_mac] = 1;
    // The kept request carries the same equipment id but a new C-RNTI, 0x4C. Once 0x47 is removed,
    // the equipment gets a context under 0x4C and its set-up begins with RRC_RLC_CONFIG_REQ.
    c->m_is_rrc_conn_request = 1;
    c->m_rrcConnRequest.m_equipmentId = 0x4747;
    c->m_rrcConnRequest.u.m_crnti = 0x4C;
    out = serve(MAC_RRC_RELEASE_RSP, rsp = {0x47, 0, 0});
    EXPECT_TRUE(has(out, "Release Complete r=0x47")) << out;
    EXPECT_FALSE(rrc.IsPresentRrcContext(0x47));
    ASSERT_TRUE(rrc.IsPresentRrcContext(0x4C));
    EXPECT_EQ(rrc.GetRrcContextEquipment(0x4C), 0x4747u);
    ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_CONFIG_REQ});
}

// Each response counts only in the state that waits for it: suspending goes to suspended, resuming
// goes to not suspended. In another state it is logged and nothing more, and a result other than 0
// leaves the state as it was.
TEST_F(RrcMacTest, SuspendAndResumeResponsesMoveTheSuspensionState) {
    RrcContext* c = device(0x48);
    mac_rrc_suspend_rsp_t s{0x48, 0, 0};
    EXPECT_TRUE(has(serve(MAC_RRC_SUSPEND_RSP, s), "not suspending"));
    c->m_suspendState = _rrc_suspending;
    // A failed suspension leaves the context suspending, so the good response served next still
    // finds the state it needs.
    s.result = 3;
    serve(MAC_RRC_SUSPEND_RSP, s);
    EXPECT_EQ(c->m_suspendState, _rrc_suspending);
    s.result = 0;
    serve(MAC_RRC_SUSPEND_RSP, s);
    EXPECT_EQ(c->m_suspendState, _rrc_suspend);

    mac_rrc_resume_rsp_t r{0x48, 0, 0};
    EXPECT_TRUE(has(serve(MAC_RRC_RESUME_RSP, r), "not resuming"));
    c->m_suspendState = _rrc_resuming;
    r.result = 1;
    EXPECT_TRUE(has(serve(MAC_RRC_RESUME_RSP, r), "rx MAC_RRC_RESUME_RSP fail"));
    // RLC hears of the re-establishment only after a good resume. The failed one sends nothing,
    // and the context is left resuming for the response below.
    EXPECT_TRUE(rlc.blocks.empty());
    r.result = 0;
    serve(MAC_RRC_RESUME_RSP, r);
    EXPECT_EQ(c->m_suspendState, _rrc_not_suspend);
    ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_REESTABLISH_CPLT});
    EXPECT_EQ(rlc.rec<rrc_rlc_reestablish_cplt_t>().rnti, 0x48);
}

// A report is dropped without a line or a count unless it is Cqi_Over and its C-RNTI has a
// context. What is then done depends on the device: not connected, relayed, or connected directly.
TEST_F(RrcMacTest, OnlyCqiOverOfAKnownDeviceIsActedOn) {
    RrcContext* relay = device(0x49);
    RrcContext* c = device(0x4A, 0x77);
    mac_rrc_report_ind_t ind{0x4A, 0, Out_Of_Sync};
    EXPECT_EQ(serve(MAC_RRC_REPORT_IND, ind), "");
    ind = {0x4B, 0, Cqi_Over};
    EXPECT_EQ(serve(MAC_RRC_REPORT_IND, ind), "");
    // The Cqi_Over report for 0x4B, which has no context, must not be counted either.
    EXPECT_EQ(tl.total_reest.cqi_over_cnt, 0);

    ind.rnti = 0x4A;
    std::string out = serve(MAC_RRC_REPORT_IND, ind);
    EXPECT_TRUE(has(out, "r=0x4a equpi=0x77 not CONNECTED")) << out;
    // A device that is not connected gets no release message; its C-RNTI is released, starting at
    // PDCP.
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_RNTI_RELEASE_REQ});
    pdcp.clear();
    c->m_state = RRC_CONNECTED;
    c->m_relay_parent_ctxt = relay;
    relay->m_equipmentId = 0x88;
    out = serve(MAC_RRC_REPORT_IND, ind);
    EXPECT_TRUE(has(out, "parent_ctxt=0x88(0x49)")) << out;
    // For a relayed device the report is logged with its parent and the device is not sent a
    // release.
    EXPECT_FALSE(has(out, "sndRrcConnectionRelease")) << out;
    c->m_relay_parent_ctxt = nullptr;
    serve(MAC_RRC_REPORT_IND, ind);
    // The three reports for 0x4A are each counted, whatever was done about them: not connected,
    // relayed and direct.
    EXPECT_EQ(tl.total_reest.cqi_over_cnt, 3);
    // The recorder was not emptied after the relayed case, so this single entry also shows that
    // the relayed report sent PDCP nothing.
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().report_msg_type, 0x40B);
    EXPECT_EQ(c->m_t330_cause, 1);
    EXPECT_NE(c->m_T330, nullptr);
}

// When the frame indication reaches a meter's last SPS frame, the meter's result is judged and
// then set back to fail, so it has to be renewed by DDC in every period. Suspended devices are
// passed over. The second half covers the notice that renews it and DDC's release request.
TEST_F(RrcMacTest, FrameIndicationCountsMissedSpsOncePerPeriod) {
    gatewaySystemDB.m_num_fr = 10;
    rrc._sps_period = 900;
    RrcContext* c = device(0x4C);
    RadioBearer* a = meter(c, 5, 3);
    RadioBearer* b = meter(c, 6, 4);
    RrcContext* suspended = device(0x4D);
    RadioBearer* s = meter(suspended, 5, 3);
    suspended->m_suspendState = _rrc_suspend;
    // Frame 895: S = (10 + 895 - 2) mod 900 = 3.
    a->m_last_sps_frame = 3;
    b->m_last_sps_frame = 3;
    b->m_last_meter_bearer = 1;
    s->m_last_sps_frame = 3;
    // Meter a has its data for this period and b has not, so only b's id 4 is reported as failed
    // and the count rises by one.
    a->m_sps_result = sps_data_result_success;
    // The members are hyper frame 1, frame 895 and subframe 1, as the checks of m_hfn, m_frame and
    // the log line show.
    mac_rrc_frame_info_ind_t fi{1, 895, 1, 0};
    std::string out = serve(MAC_RRC_FRAME_INFO_IND, fi);
    EXPECT_EQ(rrc.m_hfn, 1);
    EXPECT_EQ(rrc.m_frame, 895);
    EXPECT_TRUE(has(out, "<- MAC_RRC_FRAME_INFO_IND fr=895 sf=1")) << out;
    EXPECT_TRUE(has(out, "m_fr=895 sps_fr=3")) << out;
    EXPECT_TRUE(has(out, "fail r=0x4c ebid=4 sfn=895(sps_fr=3)")) << out;
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().rnti, 0x4C);
    pdcp.clear();
    EXPECT_FALSE(has(out, "r=0x4d")) << out;
    EXPECT_EQ(c->m_snd_sps_result_fail_cnt, 1u);
    EXPECT_EQ(suspended->m_snd_sps_result_fail_cnt, 0u);
    // The success was used up by this period. Unless a new notice comes, meter a counts as missed
    // the next time its frame is reached.
    EXPECT_EQ(a->m_sps_result, sps_data_result_fail);

    // Another frame of the period: nothing counted again.
    fi.frame = 896;
    serve(MAC_RRC_FRAME_INFO_IND, fi);
    EXPECT_EQ(c->m_snd_sps_result_fail_cnt, 1u);

    // DDC saw the meter's data: it counts as received in the next period.
    ddc_rrc_sps_rx_notify_t n{0x4C, 4, 77};
    serve(DDC_RRC_SPS_RX_NOTIFY, n);
    EXPECT_EQ(b->m_sps_result, sps_data_result_success);
    EXPECT_EQ(b->m_sps_sn, 77);
    EXPECT_EQ(c->m_sps_sn, 77);
    EXPECT_EQ(c->m_sps_rcv_cnt_for_sps_period, 1);
    fi.frame = 895;
    serve(MAC_RRC_FRAME_INFO_IND, fi);
    EXPECT_EQ(c->m_snd_sps_result_fail_cnt, 2u);  // meter a, not b
    n.eb_id = 20;
    EXPECT_TRUE(has(serve(DDC_RRC_SPS_RX_NOTIFY, n), "Bearer ctxt null r=0x4c"));
    // The context's count of received notices rises even though bearer 20 does not exist, so it is
    // counted apart from the bearer's result. The frame indication in between did not reset it.
    EXPECT_EQ(c->m_sps_rcv_cnt_for_sps_period, 2);

    // DDC's release request releases the device, once DDC was told of it.
    ddc_rrc_release_req_t rel{0x4C, {}};
    // Emptied so that the check for no blocks speaks of the release request alone and not of
    // messages from the frame indications.
    pdcp.clear();
    EXPECT_TRUE(
        has(serve(DDC_RRC_RELEASE_REQ, rel), "is no device DDC was told of, nothing released"));
    EXPECT_TRUE(pdcp.blocks.empty());
    // This flag is the only thing changed between the two requests, so it alone decides whether
    // DDC may release the device.
    c->m_ddc_told = 1;
    serve(DDC_RRC_RELEASE_REQ, rel);
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().report_msg_type, 0x40C);
    EXPECT_NE(c->m_timer_Rel, nullptr);
}

// The command concerns the link between the target 0x72 and its direct relay 0x71, but it is sent
// to 0x70, found by following the parents up to tier 0. The PDU is decoded again to check what
// really goes out.
TEST_F(RrcMacTest, RelayLinkCommandGoesThroughTheTierZeroRelay) {
    RrcContext* top = device(0x70);
    RrcContext* mid = device(0x71);
    RrcContext* end = device(0x72);
    mid->m_relay_parent_ctxt = top;
    mid->m_tier_depth = 1;
    end->m_relay_parent_ctxt = mid;
    end->m_tier_depth = 2;
    const std::string out =
        out_of([&] { EXPECT_EQ(rrc.sndRelayLinkRscCmd(0x72, 1, 3, 2, 345, 12, 0xA5A5A5A5u), 0); });
    EXPECT_TRUE(
        has(out, "-> RLR Cmd {t-r=0x72 r-r=0x71 ca=3 2.345 num=12 seq=-1515870811} rnti=0x70"))
        << out;
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    const auto& req = pdcp.rec<rrc_pdcp_pdu_req_t>();
    EXPECT_EQ(req.rnti, 0x70);
    EXPECT_EQ(req.link, 0);
    EXPECT_EQ(req.rb_id, 1);
    EXPECT_EQ(req.data_offset, 4);
    EXPECT_EQ(req.report_msg_type, 0x413);
    MwMsgBlock* b = pdcp.blocks[0];
    // The length is checked first because the decoder is given the block's length as its limit; a
    // result above 0 means the PDU was decoded.
    ASSERT_EQ(b->Length(), req.data_leng);
    RelayLinkRscCmd back;
    ASSERT_GT(rrc_decode_pdu(back, b->rd_ptr(), static_cast<size_t>(b->Length())), 0);
    EXPECT_EQ(back.m_messageId, static_cast<uint32_t>(RRC_MSG_TYPE__RELAY_LINK_RSC_CMD));
    // The relay in the message is the target's direct parent, unlike the C-RNTI in the PDCP
    // request, which is that of the tier 0 relay.
    EXPECT_EQ(back.m_relay_rnti, 0x71);
    EXPECT_EQ(back.m_target_rnti, 0x72);
    EXPECT_EQ(back.m_dl, 1);
    EXPECT_EQ(back.m_car, 3);
    EXPECT_EQ(back.m_start_hfn, 2);
    EXPECT_EQ(back.m_start_sfn, 345);
    EXPECT_EQ(back.m_num_of_frame, 12);
    EXPECT_EQ(back.m_alloc_seq, 0xA5A5A5A5u);
    pdcp.clear();

    // A device at tier 0 has no relay to command.
    EXPECT_TRUE(has(out_of([&] { EXPECT_EQ(rrc.sndRelayLinkRscCmd(0x70, 0, 0, 0, 0, 0, 0), -1); }),
                    "sndRelayLinkRscCmd] r=0x70 tier=0"));
    EXPECT_TRUE(pdcp.blocks.empty());
}

// Splits a re-establishment into its two halves. indicate() makes the call as the PHY thread would
// and leaves RRC's queue alone; serve() then empties the queue as RRC's thread would. A test can
// look at the context, or change it, between the two.
class RrcReestablishTest : public RrcNeighboursTest {
protected:
    // The MAC's direct call: its block, its release after the call.
    std::string indicate(uint16_t rnti, uint32_t equip_id, uint8_t mac_ctxt) {
        mac_rrc_reestablish_ind_t ind{rnti, 0, 2, equip_id, mac_ctxt, {}};
        MwMsgBlock* mblk = rrc_test_block(MAC_RRC_REESTABLISH_IND, &ind, sizeof(ind));
        // The handler is called directly and not through the queue, so an answer found before
        // serve() runs was given within the call.
        const std::string out = out_of([&] { rrc.rcv_mac_rrc_reestablish_ind(mblk); });
        // The caller still owns the block and releases it here, so whatever is left for RRC's
        // thread cannot lie in this block.
        mblk->Release();
        return out;
    }
    // RRC's thread serves what the indication put into its queue.
    std::string serve() {
        // Service returns 0 as long as it had something to serve, so the loop ends when the queue
        // is empty. This serve() hides the one with a message id and a record that the other tests
        // use.
        return out_of([&] {
            while (rrc.Service() == 0) {
            }
        });
    }
    // The answers the MAC got, as results.
    std::vector<int> answers() {
        std::vector<int> out;
        for (size_t i = 0; i < mac_func.blocks.size(); ++i) {
            const auto& r = mac_func.rec<rrc_mac_reestablish_rsp_t>(i);
            // The answers are collected in mac_func, apart from the mac recorder of the queued
            // requests, and each must be a re-establishment response.
            EXPECT_EQ(mac_func.blocks[i]->GetMsgID(), RRC_MAC_REESTABLISH_RSP);
            out.push_back(r.result);
        }
        return out;
    }
};

// The cases share one context, so each leaves the state the next one starts from. The answer comes
// from the call itself, while any change to the context waits for serve().
TEST_F(RrcReestablishTest, TheFourOutcomesAnsweredBeforeTheCallReturns) {
    // Unknown equipment: a reject and nothing else.
    std::string out = indicate(0x50, 0x5050, 1);
    EXPECT_TRUE(has(out, "-> RRC_MAC_REESTABLISH_RSP r=0x50 l=0 equip=0x5050 result=reject"))
        << out;
    EXPECT_EQ(answers(), std::vector<int>{rrc_reestablishment_reject});
    EXPECT_EQ(mac_func.rec<rrc_mac_reestablish_rsp_t>().rnti, 0x50);
    EXPECT_EQ(mac_func.rec<rrc_mac_reestablish_rsp_t>().equip_id, 0x5050u);
    EXPECT_TRUE(pdcp.blocks.empty());
    mac_func.clear();

    RrcContext* c = device(0x51, 0x5151);
    // The equipment has to be in the device history as well as in a context, so that the cases
    // below are not turned down as unknown equipment.
    out_of([&] { rrc.m_deviceHistory.putDevice(0x5151); });
    // Known, but another equipment holds the C-RNTI now.
    indicate(0x51, 0x5152, 1);
    EXPECT_EQ(answers(), std::vector<int>{rrc_reestablishment_reject});
    mac_func.clear();

    // The MAC lost its context: reject, and the device is released, on RRC's thread.
    out = indicate(0x51, 0x5151, 0);
    EXPECT_TRUE(has(out, "RrcContext exist but is_mac_ctxt_exist=0 so reject")) << out;
    EXPECT_EQ(answers(), std::vector<int>{rrc_reestablishment_reject});
    EXPECT_TRUE(pdcp.blocks.empty());  // nothing of the context changed on the PHY thread
    serve();
    // The release was only queued by the indication; this first request of it appears once the
    // queue is served.
    EXPECT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_RNTI_RELEASE_REQ});
    clear();
    // Being released: a reject and nothing else.
    out = indicate(0x51, 0x5151, 1);
    EXPECT_TRUE(has(out, "r=0x51 is being released, so reject")) << out;
    EXPECT_EQ(answers(), std::vector<int>{rrc_reestablishment_reject});
    EXPECT_TRUE(serve().find("proc_rrc_pdcp_suspend_req") == std::string::npos);
    mac_func.clear();
    c->m_release_state = _rrc_no_releasing;  // the rest as for a device not being released

    // Connected and not suspended: success, then the suspension begins on RRC's thread.
    out = indicate(0x51, 0x5151, 1);
    EXPECT_EQ(answers(), std::vector<int>{rrc_reestablishment_success});
    EXPECT_FALSE(has(out, "proc_rrc_pdcp_suspend_req")) << out;
    // Success has been answered already, but the mark and the suspension are left to RRC's thread,
    // which sets it in the serve() below.
    EXPECT_EQ(c->m_is_reestablish_ind, 0);
    out = serve();
    EXPECT_TRUE(has(out, "proc_rrc_pdcp_suspend_req] r=0x51")) << out;
    EXPECT_EQ(c->m_is_reestablish_ind, 1);
    mac_func.clear();
    // Suspended already: success, no new suspension.
    c->m_suspendState = _rrc_suspend;
    out = indicate(0x51, 0x5151, 1);
    // The output of both halves is joined, so the check covers a suspension started in the call as
    // well as one started from the queue.
    out += serve();
    EXPECT_EQ(answers(), std::vector<int>{rrc_reestablishment_success});
    EXPECT_FALSE(has(out, "proc_rrc_pdcp_suspend_req")) << out;
    mac_func.clear();
    // Suspending or resuming: no answer.
    for (uint8_t state : {_rrc_suspending, _rrc_resuming}) {
        c->m_suspendState = state;
        indicate(0x51, 0x5151, 1);
        serve();
        EXPECT_TRUE(mac_func.blocks.empty()) << int(state);
    }
    // Eight indications: unknown, other equipment, no MAC context, being released, success,
    // already suspended, suspending and resuming. The first four were rejected; the two without an
    // answer are counted as well.
    EXPECT_EQ(tl.total_reest.mac_reest_ind_cnt, 8);
    EXPECT_EQ(tl.total_reest.mac_reest_ind__reject_cnt, 4);

    // The answer reaches no MAC that is not wired, and its block goes back.
    rrc.SetPorts(RrcPorts());
    out = indicate(0x60, 0x6060, 1);
    EXPECT_TRUE(has(out, "snd_rrc_mac_reestablish_rsp] msgId=0x4107 no receiver")) << out;
    // Starts at 0 so that 0x51 can only have come from the lookup, which returns the C-RNTI
    // through its second argument.
    uint16_t rnti = 0;
    EXPECT_TRUE(rrc.exist_rnti_with_equip_id(0x5151, rnti));
    EXPECT_EQ(rnti, 0x51);
    EXPECT_FALSE(rrc.exist_rnti_with_equip_id(0x9999, rnti));
}

// What the PHY thread's indication leaves for RRC's thread acts only on the context it found:
// a repeat suspends once; a context released before RRC's thread serves it, its C-RNTI given to
// another device, or the same device's context made again, gets nothing of it (one line).
TEST_F(RrcReestablishTest, TheContextsPartActsOnlyOnTheContextTheIndicationFound) {
    RrcContext* c = device(0x51, 0x5151);
    out_of([&] { rrc.m_deviceHistory.putDevice(0x5151); });
    out_of([&] { rrc.m_deviceHistory.putDevice(0x5252); });

    // A repeat before RRC's thread serves the first: both answered, one suspension.
    indicate(0x51, 0x5151, 1);
    // The first indication changed nothing in the context yet, so the repeat finds it not
    // suspended and is answered with success too. Both leave work in the queue, and the second
    // piece must find the suspension already begun.
    indicate(0x51, 0x5151, 1);
    EXPECT_EQ(answers(),
              (std::vector<int>{rrc_reestablishment_success, rrc_reestablishment_success}));
    std::string out = serve();
    size_t suspensions = 0;
    // Counts the log lines by searching on from one past the last hit; looking for the line just
    // once would not show a second suspension.
    for (size_t at = out.find("proc_rrc_pdcp_suspend_req] r=0x51"); at != std::string::npos;
         at = out.find("proc_rrc_pdcp_suspend_req] r=0x51", at + 1))
        suspensions++;
    EXPECT_EQ(suspensions, 1u) << out;
    EXPECT_EQ(c->m_is_reestablish_ind, 1);
    clear();

    // Each case says who holds the C-RNTI 0x51 when the queue is served, and whether the queued
    // work is a suspension or a release.
    struct Case {
        const char* name;
        uint32_t next_equip;  // the device holding the C-RNTI when RRC's thread serves, 0: none
        uint8_t mac_ctxt;     // 0: the indication asks for a release
    };
    const Case cases[] = {
        {"released", 0, 1},
        {"reused_by_another_device", 0x5252, 1},
        {"made_again", 0x5151, 1},
        {"release_reused_by_another_device", 0x5252, 0},
    };
    // Each round makes the context, lets the indication find it, takes it away and only then
    // serves the queue. In the made_again case both C-RNTI and equipment id match the old context,
    // so comparing these two is not enough to tell the new one apart.
    for (const Case& k : cases) {
        // The device 0x5151 holds the C-RNTI when the indication comes.
        if (rrc.GetRrcContext(0x51, 0, __FILE__, __LINE__) != nullptr)
            out_of([&] { rrc.RemoveRrcContext(0x51, 0, __FILE__, __LINE__); });
        RrcContext* d = device(0x51, 0x5151);
        ASSERT_NE(d, nullptr) << k.name;
        d->m_suspendState = _rrc_not_suspend;
        indicate(0x51, 0x5151, k.mac_ctxt);
        // The context goes while the work queued for it is still waiting; this is the order the
        // test is about.
        out_of([&] { rrc.RemoveRrcContext(0x51, 0, __FILE__, __LINE__); });
        RrcContext* next = k.next_equip != 0 ? device(0x51, k.next_equip) : nullptr;
        // Emptied after the new device is made, so the PDCP check below sees only what serving the
        // queue sent.
        clear();
        out = serve();
        EXPECT_TRUE(
            has(out, "rcv_rrc_reestablish_act] r=0x51 has no context any more, nothing done") ||
            has(out, "rcv_rrc_reestablish_act] r=0x51 is another device's now"))
            << k.name << out;
        // In the release case this means that the new holder of the C-RNTI was not released in
        // place of the old one.
        EXPECT_TRUE(pdcp.blocks.empty()) << k.name;
        EXPECT_FALSE(has(out, "proc_rrc_pdcp_suspend_req")) << k.name << out;
        if (next != nullptr) {
            EXPECT_EQ(next->m_is_reestablish_ind, 0) << k.name;
            EXPECT_EQ(next->m_suspendState, _rrc_not_suspend) << k.name;
        }
        clear();
    }
}

}  // namespace
