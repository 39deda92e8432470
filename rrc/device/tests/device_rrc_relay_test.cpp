// The device role relaying children one tier deeper, against recording neighbours, the test
// playing the gateway and the child with the project's codec: the relayed M5 and the relay
// limit, the child's M6 making both contexts and going down, the M7 going up, the M8 without
// the relay's own tier, releases and the relay-link carriers of the parent.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ddc_msg.h"
#include "device_rrc_fixture.h"
#include "mac_msg.h"
#include "mw_alloc.h"
#include "pdcp_msg.h"
#include "rlc_msg.h"
#include "rrc_msg.h"

namespace {

constexpr uint16_t RELAY = 0x21;
constexpr uint16_t CHILD_T = 0x3F0;  // the child's temporary C-RNTI
constexpr uint16_t CHILD = 0x40;
constexpr uint32_t CHILD_EQUIP = 0x5555;

void channel_report(rrc_mac_channel_report_req_t*, mac_rrc_channel_report_rsp_t* rsp) {
    rsp->ul_snr = 17;
    rsp->tpc = 3;
}

class DeviceRrcRelay : public DeviceRrcFixture {
protected:
    void SetUp() override {
        DeviceRrcFixture::SetUp();
        RrcPorts p = rrc->ports();
        p.mac_channel_report = channel_report;
        rrc->SetPorts(p);
        relay = own(RELAY, RRC_CONNECTED);
        relay->m_equipmentId = 0x1234;
        rrc->m_num_of_relay_device = 2;
        child_m6.m_equipmentId = CHILD_EQUIP;
        child_m6.m_deviceConfig.m_return_rnti = RELAY;
        child_m6.m_deviceConfig.m_crnti = CHILD;
        child_m6.m_deviceConfig.m_tier_depth = 1;
        auto& srl = child_m6.m_radioResourceConfigDedicated;
        srl.m.relay_SchedulingRequest_ConfigList_Present = 1;
        srl.relay_SchedulingRequest_ConfigList.n = 3;
        for (int i = 0; i < 3; ++i)
            srl.relay_SchedulingRequest_ConfigList.elem[i].dev_rnti =
                static_cast<uint16_t>(i == 2 ? CHILD : 0x100 + i);
    }
    template <typename T>
    void serve_rec(uint16_t id, const T& rec, const uint8_t* data = nullptr, int len = 0) {
        MwMsgBlock* mblk = rrc_test_block(id, &rec, sizeof(rec), data, len);
        out_of([&] { rrc->ProcessMblk(mblk); });
    }
    template <typename M>
    void air(M& msg, uint16_t rnti, uint8_t link, bool common = false) {
        uint8_t data[256] = {};
        const int bits = rrc_encode_pdu(msg, data, sizeof(data));
        ASSERT_GT(bits, 0);
        const int len = rrc_pdu_length(bits);
        if (common) {
            rlc_rrc_pdu_ind_t ind = {rnti, link, 1, static_cast<uint16_t>(len), 0};
            serve_rec(RLC_RRC_PDU_IND, ind, data, len);
        } else {
            pdcp_rrc_pdu_ind_t ind = {rnti, link, 1, static_cast<uint32_t>(len)};
            serve_rec(PDCP_RRC_PDU_IND, ind, data, len);
        }
    }
    void child_m5(uint16_t field = CHILD_T) {
        RrcConnectionReq m5;
        m5.u.m_crnti = field;
        m5.m_equipmentId = CHILD_EQUIP;
        air(m5, CHILD_T, 0, true);
    }
    // What went up to PDCP in block i, decoded as M.
    template <typename M>
    void up(M& msg, size_t i = 0) {
        ASSERT_LT(i, pdcp.blocks.size());
        const auto& req = pdcp.rec<rrc_pdcp_pdu_req_t>(i);
        ASSERT_GT(rrc_decode_pdu(msg, pdcp.blocks[i]->rd_ptr(), req.data_leng), 0);
    }
    // The child's two contexts from its M6 after its M5.
    void child_contexts() {
        child_m5();
        clear();
        air(child_m6, RELAY, 1);
    }
    // The release's steps after PDCP: RLC, then the MAC, asked for the links given.
    void release_rlc_then_mac(const std::vector<std::pair<int, int>>& links) {
        EXPECT_EQ((take_step<rrc_rlc_rnti_release_req_t, rlc_rrc_link_rsp_t>(
                      rlc, RRC_RLC_RNTI_RELEASE_REQ, RLC_RRC_RNTI_RELEASE_RSP)),
                  links);
        EXPECT_EQ((take_step<rrc_mac_release_req_t, mac_rrc_release_rsp_t>(mac, RRC_MAC_RELEASE_REQ,
                                                                           MAC_RRC_RELEASE_RSP)),
                  links);
    }
    RrcContext* relay = nullptr;
    RrcConnectionConfiguration child_m6;
};

TEST_F(DeviceRrcRelay, AChildsM5GoesUpAsARelayedM5) {
    child_m5();
    EXPECT_EQ(tl.rx_message.m5_cnt, 1);
    RrcTcrntiContext* rec = rrc->searchTcrntiCtxt(CHILD_EQUIP);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->m_tcrnti, CHILD_T);
    EXPECT_EQ(rec->m_tpc, 3);
    EXPECT_NE(rec->m_WF_M6, nullptr);
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    const auto& req = pdcp.rec<rrc_pdcp_pdu_req_t>();
    EXPECT_EQ(req.rnti, RELAY);
    EXPECT_EQ(req.link, 1);
    EXPECT_EQ(req.report_msg_type, 0x40E);
    EXPECT_EQ(req.data_offset, 4);
    RrcConnectionReq m5r(RRC_MSG_TYPE_RELAY_CONN_REQ);
    up(m5r);
    EXPECT_EQ(m5r.m_messageId, 48u);
    EXPECT_EQ(m5r.u.m_crnti, RELAY);
    EXPECT_EQ(m5r.m_ul_snr, 17);
    EXPECT_EQ(m5r.m_equipmentId, CHILD_EQUIP);
    EXPECT_EQ(tl.tx_message.m5_cnt, 1);
}

TEST_F(DeviceRrcRelay, TheRelayLimitAndAMismatchedM5) {
    child_m5(0x3F1);  // the M5 names another C-RNTI: that random access is released
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_RELEASE_REQ});
    EXPECT_EQ(mac.rec<rrc_mac_release_req_t>().rnti, CHILD_T);
    EXPECT_EQ(mac.rec<rrc_mac_release_req_t>().link, 0);
    EXPECT_TRUE(pdcp.blocks.empty());
    mac.clear();
    // Two listed children (four contexts) make a third child's M5 be dropped.
    for (uint16_t r : {0x50, 0x51}) {
        listed(r, 0);
        listed(r, 1);
    }
    child_m5();
    EXPECT_TRUE(pdcp.blocks.empty());
    EXPECT_EQ(rrc->searchTcrntiCtxt(CHILD_EQUIP), nullptr);
}

TEST_F(DeviceRrcRelay, AChildsM6MakesBothContextsAndGoesDownWithTwoSrEntries) {
    child_contexts();
    EXPECT_EQ(rrc->searchTcrntiCtxt(CHILD_EQUIP), nullptr);
    RrcContext* slave = rrc->GetRrcContext(CHILD, 1, 0, __func__, __LINE__);
    RrcContext* master = rrc->GetRrcContext(CHILD, 0, 0, __func__, __LINE__);
    ASSERT_NE(slave, nullptr);
    ASSERT_NE(master, nullptr);
    ASSERT_FALSE(mac_calls.calls.empty());
    EXPECT_EQ(std::get<0>(mac_calls.calls[0]), 'u');
    EXPECT_EQ(std::get<1>(mac_calls.calls[0]), CHILD_T);
    // The master link's MAC configuration answered: the M6 goes down on the common channel.
    clear();
    serve_rec(MAC_RRC_DEDICATED_CONFIG_RSP, mac_rrc_dedicated_config_rsp_t{CHILD, 0, 0});
    EXPECT_NE(master->m_timer_WF_M8, nullptr);
    EXPECT_EQ(master->m_wait_for_message, wait_for_M7);
    ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_PDU_REQ});
    const auto& req = rlc.rec<rrc_rlc_pdu_req_t>();
    EXPECT_EQ(req.rnti, CHILD);
    EXPECT_EQ(req.link, 0);
    EXPECT_EQ(req.lc_id, 0);
    EXPECT_EQ(req.report_msg_type, 0x400);
    RrcConnectionConfiguration down;
    ASSERT_GT(rrc_decode_pdu(down, rlc.blocks[0]->rd_ptr(), static_cast<size_t>(req.pdu_leng)), 0);
    EXPECT_EQ(down.m_radioResourceConfigDedicated.relay_SchedulingRequest_ConfigList.n, 2);
    EXPECT_EQ(down.m_equipmentId, CHILD_EQUIP);
    EXPECT_EQ(tl.tx_message.m6_cnt, 1);
}

TEST_F(DeviceRrcRelay, TheChildsM7GoesUpAndItsConfirmationConnectsTheChild) {
    child_contexts();
    clear();
    RrcConnectionConfigurationComplete m7;
    m7.m_rnti = CHILD;
    m7.m_numOfMeter = 0;
    air(m7, CHILD, 0);
    RrcContext* slave = rrc->GetRrcContext(CHILD, 1, 0, __func__, __LINE__);
    ASSERT_NE(slave, nullptr);
    EXPECT_NE(slave->m_timer_WF_M8, nullptr);
    EXPECT_EQ(slave->m_wait_for_message, wait_for_M7OK_M8);
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().report_msg_type, 0x40F);
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().rnti, CHILD);
    RrcConnectionConfigurationComplete m7r;
    up(m7r);
    EXPECT_EQ(m7r.m_messageId, 49u);
    EXPECT_EQ(m7r.m_ul_snr, 17);
    EXPECT_EQ(tl.rx_message.m7_cnt, 1);
    EXPECT_EQ(tl.tx_message.m7_cnt, 1);
    serve_rec(RLC_RRC_REPORT_CNF, rlc_rrc_report_cnf_t{CHILD, 1, 1, 15, 0, {}});
    EXPECT_EQ(slave->m_state, RRC_CONNECTED);
    EXPECT_EQ(rrc->GetRrcContext(CHILD, 0, 0, __func__, __LINE__)->m_state, RRC_CONNECTED);
    ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_END_DEVICE_IND});
    EXPECT_EQ(ddc.rec<rrc_ddc_end_device_ind_t>().equip_id, CHILD_EQUIP);
}

TEST_F(DeviceRrcRelay, TheChildsM8GoesDownWithoutTheRelaysOwnLastTier) {
    child_contexts();
    clear();
    for (bool last : {true, false}) {
        MeterRegisterResponse m8;
        m8.m_end_dev_rnti = CHILD;
        m8.m_numOfSuccMeter = 1;
        auto* pm = new PowerMeterInfo();
        pm->meterId = 10;
        pm->lcId = last ? 5 : 6;
        pm->ebId = last ? 3 : 4;
        pm->numOfTier = 2;
        for (int t = 0; t < 2; ++t) {
            pm->tier_sps_rsc[t] = new LinkRscInfo();
            pm->tier_sps_rsc[t]->numOfSlotGroup = 1;
            pm->tier_sps_rsc[t]->resourceBlock[0] = {5, 0x21, 1};
        }
        pm->tier_sps_rsc[last ? 1 : 0]->dev_rnti = RELAY;
        pm->tier_sps_rsc[last ? 0 : 1]->dev_rnti = CHILD;
        m8.m_powerMeter[0] = pm;
        air(m8, RELAY, 1);
        std::vector<uint16_t> ids;
        for (size_t i = 0; i < pdcp.blocks.size(); ++i)
            if (pdcp.ids()[i] == RRC_PDCP_PDU_REQ)
                ids.push_back(static_cast<uint16_t>(i));
        if (last) {
            ASSERT_EQ(ids.size(), 1u);
            const auto& req = pdcp.rec<rrc_pdcp_pdu_req_t>(ids[0]);
            EXPECT_EQ(req.rnti, CHILD);
            EXPECT_EQ(req.link, 0);
            EXPECT_EQ(req.report_msg_type, 0x405);
            MeterRegisterResponse down;
            up(down, ids[0]);
            ASSERT_NE(down.m_powerMeter[0], nullptr);
            EXPECT_EQ(down.m_powerMeter[0]->numOfTier, 1);
            EXPECT_EQ(down.m_powerMeter[0]->tier_sps_rsc[0]->dev_rnti, CHILD);
            EXPECT_EQ(tl.tx_message.m8_cnt, 1);
        } else {
            EXPECT_TRUE(ids.empty());
        }
        clear();
    }
}

TEST_F(DeviceRrcRelay, AReleaseCommandNamingTheRelayReleasesTheChildOnBothLinks) {
    const uint32_t semi = mw_alloc_outstanding(MW_ALLOC_SEMI);
    const uint32_t dyn = mw_alloc_outstanding(MW_ALLOC_DYNAMIC);
    listed(CHILD, 0, relay);
    listed(CHILD, 1, relay);
    RrcDeviceReleaseCommand cmd;
    cmd.m_relay_crnti = RELAY;
    cmd.m_child_crnti = CHILD;
    air(cmd, RELAY, 1);
    // Both links of the child go through PDCP, RLC and the MAC to their end.
    using Links = std::vector<std::pair<int, int>>;
    const Links both = {{CHILD, 0}, {CHILD, 1}};
    EXPECT_EQ((take_step<rrc_pdcp_rnti_release_req_t, pdcp_rrc_link_rsp_t>(
                  pdcp, RRC_PDCP_RNTI_RELEASE_REQ, PDCP_RRC_RNTI_RELEASE_RSP)),
              both);
    release_rlc_then_mac(both);
    EXPECT_EQ(rrc->GetRrcContext(CHILD, 0, 0, __func__, __LINE__), nullptr);
    EXPECT_EQ(rrc->GetRrcContext(CHILD, 1, 0, __func__, __LINE__), nullptr);
    // The relay stays connected; nothing else was asked or told.
    ASSERT_EQ(rrc->m_ctxt, relay);
    EXPECT_EQ(relay->m_state, RRC_CONNECTED);
    EXPECT_TRUE(pdcp.blocks.empty() && rlc.blocks.empty() && mac.blocks.empty());
    EXPECT_TRUE(ddc.blocks.empty());
    clear();
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_SEMI), semi);
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), dyn);
}

TEST_F(DeviceRrcRelay, AKnownEquipmentsNewM6ReleasesTheChildAndMakesItAgain) {
    RrcContext* m = listed(CHILD, 0, relay);
    RrcContext* s = listed(CHILD, 1, relay);
    m->m_equipmentId = s->m_equipmentId = CHILD_EQUIP;
    const uint32_t dyn = mw_alloc_outstanding(MW_ALLOC_DYNAMIC);
    air(child_m6, RELAY, 1);
    air(child_m6, RELAY, 1);  // a second one replaces the copy held
    EXPECT_EQ(s->m_is_equip_session_duplicated, 1);
    ASSERT_NE(s->m_rrcConnectionConfiguration, nullptr);
    using Links = std::vector<std::pair<int, int>>;
    const Links both = {{CHILD, 0}, {CHILD, 1}};
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp), both);
    clear();
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC) - dyn, sizeof(RrcConnectionConfiguration));
    // The record the new M6 is made from.
    RrcConnectionReq m5;
    m5.m_equipmentId = CHILD_EQUIP;
    rrc->putTcrntiCtxt(CHILD_T, 3, &m5);
    // The release of both links goes on through PDCP, RLC and the MAC.
    answer_each<pdcp_rrc_link_rsp_t>(both, PDCP_RRC_RNTI_RELEASE_RSP);
    release_rlc_then_mac(both);
    EXPECT_NE(rrc->GetRrcContext(CHILD, 1, 0, __func__, __LINE__), nullptr);
    EXPECT_NE(rrc->GetRrcContext(CHILD, 0, 0, __func__, __LINE__), nullptr);
    EXPECT_EQ(rrc->searchTcrntiCtxt(CHILD_EQUIP), nullptr);
}

TEST_F(DeviceRrcRelay, RelayLinkCarriers) {
    listed(CHILD, 0, relay)->m_equipmentId = CHILD_EQUIP;
    listed(CHILD, 1, relay);
    rrc->m_RLR.init_rlr(6);
    rrc->m_rlr_req.init(6);
    serve_rec(MAC_RRC_RLR_SR_REQ, mac_rrc_relay_sr_req_t{CHILD, 1, 0});
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().report_msg_type, 0x412);
    RelayLinkRscReq rq;
    up(rq);
    EXPECT_EQ(rq.m_target_rnti, CHILD);
    EXPECT_EQ(rq.m_dl, 1);
    pdcp.clear();
    // A carrier past the table reaches neither the table nor the MAC.
    RelayLinkRscCmd cmd;
    cmd.m_relay_rnti = RELAY;
    cmd.m_target_rnti = CHILD;
    cmd.m_car = 6;
    cmd.m_num_of_frame = 20;
    air(cmd, RELAY, 1);
    EXPECT_TRUE(mac.blocks.empty());
    EXPECT_FALSE(rrc->m_RLR.is_exist_rlr(CHILD));
    cmd.m_car = 2;
    air(cmd, RELAY, 1);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_RLR_SET_REQ});
    EXPECT_EQ(mac.rec<rrc_mac_rlr_set_req_t>().carrier, 2);
    EXPECT_TRUE(rrc->m_RLR.is_exist_rlr(CHILD));
    EXPECT_FALSE(rrc->m_rlr_req.is_exist(CHILD));
    mac.clear();
    // Not down the relay's own link, or with that link not connected: nothing is lent.
    cmd.m_target_rnti = CHILD;
    rrc->m_RLR.clear();
    air(cmd, CHILD, 1);
    relay->m_state = RRC_IDLE;
    air(cmd, RELAY, 1);
    EXPECT_TRUE(mac.blocks.empty());
    EXPECT_FALSE(rrc->m_RLR.is_exist_rlr(CHILD));
    relay->m_state = RRC_CONNECTED;
    air(cmd, RELAY, 1);
    mac.clear();
    serve_rec(MAC_RRC_RLR_END_REQ, mac_rrc_rlr_end_req_t{CHILD, 1, 0});
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().rnti, RELAY);
    RelayLinkRscEnd end;
    up(end);
    EXPECT_EQ(end.m_target_rnti, CHILD);
    pdcp.clear();
    // A relay at tier 1 neither asks nor ends.
    relay->m_tier_depth = 1;
    serve_rec(MAC_RRC_RLR_SR_REQ, mac_rrc_relay_sr_req_t{CHILD, 1, 0});
    serve_rec(MAC_RRC_RLR_END_REQ, mac_rrc_rlr_end_req_t{CHILD, 1, 0});
    EXPECT_TRUE(pdcp.blocks.empty());
}

TEST_F(DeviceRrcRelay, ACqiLossOfAConnectedChildReleasesItsLinkForReestablishment) {
    RrcContext* child = listed(CHILD, 0, relay);
    child->m_state = RRC_CONNECTED;
    serve_rec(MAC_RRC_REPORT_IND, mac_rrc_report_ind_t{CHILD, 0, Cqi_Over});
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().report_msg_type, 0x40B);
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().link, 0);
    RrcConnectionRelease rel;
    up(rel);
    EXPECT_EQ(rel.m_cause, 1);
    EXPECT_NE(child->m_T330, nullptr);
    EXPECT_EQ(child->m_t330_cause, 1);
    pdcp.clear();
    // T330 running: nothing more is sent.
    serve_rec(MAC_RRC_REPORT_IND, mac_rrc_report_ind_t{CHILD, 0, Cqi_Over});
    EXPECT_TRUE(pdcp.blocks.empty());
    // Delivered: the child's link is suspended; T330 running out releases it.
    serve_rec(RLC_RRC_REPORT_CNF, rlc_rrc_report_cnf_t{CHILD, 0, 1, 11, 0, {}});
    EXPECT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_SUSPEND_REQ});
    pdcp.clear();
    walk(child->m_timeout_T330);
    EXPECT_EQ(child->m_T330, nullptr);
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp),
              (std::vector<std::pair<int, int>>{{CHILD, 0}}));
}

TEST_F(DeviceRrcRelay, AReleaseCommandForADeeperDeviceGoesDownWithT331) {
    RrcContext* sub = listed(0x60, 0, relay);
    RrcDeviceReleaseCommand cmd;
    cmd.m_relay_crnti = 0x60;
    cmd.m_child_crnti = 0x61;
    air(cmd, RELAY, 1);
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().report_msg_type, 0x411);
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().rnti, 0x60);
    EXPECT_EQ(sub->m_release_dev_rnti, 0x61);
    EXPECT_NE(sub->m_T331, nullptr);
    pdcp.clear();
    air(cmd, RELAY, 1);  // T331 running
    EXPECT_TRUE(pdcp.blocks.empty());
    listed(0x61, 0, sub);
    serve_rec(RLC_RRC_REPORT_CNF, rlc_rrc_report_cnf_t{0x60, 0, 1, 17, 0, {}});
    EXPECT_EQ(sub->m_T331, nullptr);
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp),
              (std::vector<std::pair<int, int>>{{0x61, 0}}));
}

TEST_F(DeviceRrcRelay, AGrandchildsM6GoesDownTheChildRelaysLink) {
    RrcContext* sub = listed(0x60, 0);  // a direct child: no parent here
    RrcContext* grand = listed(0x61, 0, sub);
    grand->m_tier_depth = 2;
    child_m6.m_deviceConfig.m_return_rnti = 0x60;
    auto* copy = new RrcConnectionConfiguration(child_m6);
    d_new(copy, sizeof(*copy), 0, __func__, __LINE__);
    grand->m_rrcConnectionConfiguration = copy;
    out_of([&] { rrc->proc_relayConnectionConfiguration(grand); });
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().rnti, 0x60);
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().link, 0);
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().report_msg_type, 0x400);
    RrcConnectionConfiguration down;
    up(down);
    EXPECT_EQ(down.m_radioResourceConfigDedicated.relay_SchedulingRequest_ConfigList.n, 2);
    // The copy keeps its whole list.
    EXPECT_EQ(copy->m_radioResourceConfigDedicated.relay_SchedulingRequest_ConfigList.n, 3);
    EXPECT_NE(grand->m_timer_WF_M8, nullptr);
    EXPECT_EQ(grand->m_WF_M8_timeout, rrc->get_wait_for_m7_timeout(2, 0) + 5000u);
}

// What passes a relay unchanged, by the link and report type it leaves on.
TEST_F(DeviceRrcRelay, MessagesPassedOnAsTheyCame) {
    RrcContext* m = listed(CHILD, 0, relay);
    listed(CHILD, 1, relay);
    listed(0x60, 1, relay);
    m->m_state = RRC_CONNECTED;
    m->m_is_reestablish_ind = 1;
    RrcConnectionReq m5r(RRC_MSG_TYPE_RELAY_CONN_REQ);
    m5r.u.m_crnti = 0x60;
    MeterRegisterRequest mreq;
    mreq.m_crnti = CHILD;
    mreq.m_numOfMeter = 2;
    RrcDeviceReleaseRequired rr;
    rr.m_relay_crnti = 0x60;
    rr.m_child_crnti = 0x61;
    RrcDeviceSpsResultInformation sps;
    sps.m_crnti = CHILD;
    sps.m_result = 5;
    const struct {
        std::function<void()> send;
        int rnti, link, report;
    } rows[] = {
        {[&] { air(m5r, 0x60, 0); }, 0x60, 1, 0x40E},
        {[&] { air(mreq, CHILD, 0); }, CHILD, 1, 0x404},
        {[&] { air(rr, 0x60, 0); }, 0x60, 1, 0x410},
        {[&] { air(sps, RELAY, 1); }, CHILD, 0, 0x400},
    };
    for (const auto& r : rows) {
        pdcp.clear();
        r.send();
        ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
        EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().rnti, r.rnti);
        EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().link, r.link);
        EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().report_msg_type, r.report);
    }
    EXPECT_EQ(tl.rx_message.meter_regi_req_cnt, 1);
    EXPECT_EQ(tl.tx_message.meter_regi_req_cnt, 1);
    // A child's re-establishment completes through the relay: its link is resumed.
    m->m_suspendState = _rrc_suspend;
    pdcp.clear();
    RrcReestablsihmentComplete rc;
    rc.m_crnti = CHILD;
    air(rc, CHILD, 0, true);
    EXPECT_EQ(m->m_is_reestablish_ind, 0);
    EXPECT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_REESTABLISH_REQ});
    EXPECT_EQ(tl.rx_message.re_est_cnt, 1);
}

}  // namespace

namespace {

using Links = std::vector<std::pair<int, int>>;

// Every way the relay's own link ends releases every child it holds: the direct child's two
// contexts (no relay parent here) and a grandchild behind it, then the relay's own.
TEST_F(DeviceRrcRelay, EveryEndOfTheOwnLinkReleasesEveryChild) {
    const struct {
        const char* name;
        std::function<void()> end;
        uint16_t told;  // what DDC hears of it
    } rows[] = {
        {"T301 runs out",
         [&] {
             out_of([&] { rrc->start_T301(relay); });
             walk(rrc->m_T301_timeout);
         },
         RRC_DDC_RELEASE_IND},
        {"the gateway rejects a meter registration",
         [&] {
             MeterRegisterReject rej;
             air(rej, RELAY, 1);
         },
         RRC_DDC_RELEASE_IND},
        {"the release wait of a cause-2 release runs out",
         [&] {
             RrcConnectionRelease rel;
             rel.m_cause = 2;
             air(rel, RELAY, 1);
             walk(rrc->m_Rel_timeout);
         },
         RRC_DDC_STOP_IND},
        {"the MAC rejects the re-establishment",
         [&] {
             out_of([&] { rrc->start_T301(relay); });
             serve_rec(MAC_RRC_REESTABLISH_CNF, mac_rrc_reestablish_cnf_t{RELAY, 1, 2});
         },
         RRC_DDC_RELEASE_IND},
        {"the wait for M8 runs out",
         [&] {
             relay->m_state = RRC_IDLE;
             out_of([&] { rrc->start_WF_M_timer(relay, 1000, wait_for_M7OK_M8); });
             walk(1000);
         },
         RRC_DDC_EST_CNF},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        relay->m_state = RRC_CONNECTED;
        relay->m_release_state = _rrc_no_releasing;
        RrcContext* m = listed(CHILD, 0);
        RrcContext* s = listed(CHILD, 1);
        RrcContext* g = listed(0x61, 0, m);
        m->m_equipmentId = s->m_equipmentId = CHILD_EQUIP;
        clear();
        r.end();
        Links asked = links_of<rrc_pdcp_rnti_release_req_t>(pdcp);
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, (Links{{RELAY, 1}, {CHILD, 0}, {CHILD, 1}, {0x61, 0}}));
        // The chain goes on to its end: nothing of the relay or its children is left.
        answer_each<pdcp_rrc_link_rsp_t>(asked, PDCP_RRC_RNTI_RELEASE_RSP);
        pdcp.clear();
        release_rlc_then_mac(links_of<rrc_rlc_rnti_release_req_t>(rlc));
        EXPECT_EQ(rrc->m_ctxt, nullptr);
        EXPECT_EQ(rrc->m_rrcQueue.count(), 0u);
        ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{r.told});
        (void)g;
        clear();
        relay = own(RELAY, RRC_CONNECTED);
        relay->m_equipmentId = 0x1234;
    }
}

// A relay whose own link is being released takes no child: the M6 of a child that asked before
// makes no context, and a child asking now has its random access given back.
TEST_F(DeviceRrcRelay, ARelayBeingReleasedTakesNoChildsM5OrM6) {
    child_m5();
    ASSERT_EQ(rrc->m_tcrntiQueue.count(), 1u);
    out_of([&] { rrc->proc_rrc_pdcp_rnti_release_req_all(); });
    clear();
    air(child_m6, RELAY, 1);
    EXPECT_EQ(rrc->m_rrcQueue.count(), 0u);
    EXPECT_TRUE(mac_calls.calls.empty());
    EXPECT_TRUE(rlc.blocks.empty() && pdcp.blocks.empty() && mac.blocks.empty());
    RrcConnectionReq m5;
    m5.u.m_crnti = CHILD_T + 1;
    m5.m_equipmentId = CHILD_EQUIP + 1;
    air(m5, CHILD_T + 1, 0, true);
    EXPECT_EQ(links_of<rrc_mac_release_req_t>(mac), (Links{{CHILD_T + 1, 0}}));
    EXPECT_TRUE(pdcp.blocks.empty());
    EXPECT_EQ(rrc->m_tcrntiQueue.count(), 1u);
}

// A message only the parent sends, coming up a child's link 0, is dropped with one line: it
// acts neither on the relay, nor on the child, nor on a sibling.
TEST_F(DeviceRrcRelay, ParentOnlyMessagesFromAChildsLinkAreDropped) {
    RrcContext* m = listed(CHILD, 0, relay);
    RrcContext* s = listed(CHILD, 1, relay);
    RrcContext* sm = listed(0x41, 0, relay);
    RrcContext* ss = listed(0x41, 1, relay);
    for (RrcContext* c : {m, s, sm, ss})
        c->m_state = RRC_CONNECTED;
    rrc->m_RLR.init_rlr(6);
    rrc->m_rlr_req.init(6);
    MeterRegisterResponse m8;
    m8.m_end_dev_rnti = RELAY;
    m8.m_numOfSuccMeter = 0;
    MeterRegisterReject rej;
    RrcDeviceReleaseCommand to_relay;
    to_relay.m_relay_crnti = RELAY;
    to_relay.m_child_crnti = RELAY;
    RrcDeviceReleaseCommand to_sibling;
    to_sibling.m_relay_crnti = RELAY;
    to_sibling.m_child_crnti = 0x41;
    RrcConnectionRelease rel;
    rel.m_cause = 2;
    RelayLinkRscCmd rlr;
    rlr.m_relay_rnti = RELAY;
    rlr.m_target_rnti = 0x41;
    rlr.m_car = 1;
    rlr.m_num_of_frame = 20;
    RrcDeviceSpsResultInformation sps;
    sps.m_crnti = 0x41;
    RrcConnectionReject crej;
    RrcConnectionConfiguration m6 = child_m6;
    m6.m_deviceConfig.m_crnti = 0x42;
    m6.m_equipmentId = 0x7777;
    const struct {
        const char* name;
        std::function<void(uint16_t, uint8_t)> send;
    } rows[] = {
        {"M6", [&](uint16_t r, uint8_t l) { air(m6, r, l); }},
        {"M6 on the common channel", [&](uint16_t r, uint8_t l) { air(m6, r, l, true); }},
        {"M8 naming the relay", [&](uint16_t r, uint8_t l) { air(m8, r, l); }},
        {"meter register reject", [&](uint16_t r, uint8_t l) { air(rej, r, l); }},
        {"release command naming the relay", [&](uint16_t r, uint8_t l) { air(to_relay, r, l); }},
        {"release command naming a sibling", [&](uint16_t r, uint8_t l) { air(to_sibling, r, l); }},
        {"connection release", [&](uint16_t r, uint8_t l) { air(rel, r, l); }},
        {"relay-link command", [&](uint16_t r, uint8_t l) { air(rlr, r, l); }},
        {"SPS result for a sibling", [&](uint16_t r, uint8_t l) { air(sps, r, l); }},
        {"connection reject", [&](uint16_t r, uint8_t l) { air(crej, r, l, true); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        clear();
        row.send(CHILD, 0);
        EXPECT_TRUE(mac.blocks.empty() && rlc.blocks.empty() && pdcp.blocks.empty() &&
                    ddc.blocks.empty());
        EXPECT_EQ(rrc->m_ctxt, relay);
        EXPECT_EQ(relay->m_release_state, _rrc_no_releasing);
        EXPECT_EQ(rrc->m_timer_Rel, nullptr);
        EXPECT_EQ(rrc->m_rrcQueue.count(), 4u);
        for (RrcContext* c : {m, s, sm, ss})
            EXPECT_EQ(c->m_release_state, _rrc_no_releasing);
        EXPECT_FALSE(rrc->m_RLR.is_exist_rlr(0x41));
    }
    // One line says why.
    std::string out;
    {
        uint8_t data[64] = {};
        const int bits = rrc_encode_pdu(to_sibling, data, sizeof(data));
        pdcp_rrc_pdu_ind_t ind = {CHILD, 0, 1, static_cast<uint32_t>(rrc_pdu_length(bits))};
        MwMsgBlock* mblk =
            rrc_test_block(PDCP_RRC_PDU_IND, &ind, sizeof(ind), data, rrc_pdu_length(bits));
        out = out_of([&] { rrc->ProcessMblk(mblk); });
    }
    EXPECT_TRUE(has(out, "r=0x40 l=mst msgid=0xc only from the parent, dropped")) << out;
    // From the parent, no command may name the relay itself as the child, or as the target of
    // a carrier.
    clear();
    air(to_relay, RELAY, 1);
    rlr.m_target_rnti = RELAY;
    air(rlr, RELAY, 1);
    EXPECT_TRUE(mac.blocks.empty() && pdcp.blocks.empty());
    EXPECT_EQ(relay->m_release_state, _rrc_no_releasing);
    EXPECT_FALSE(rrc->m_RLR.is_exist_rlr(RELAY));
    // A relayed M5 or release request goes up the link of the child relay that sent it only.
    RrcConnectionReq m5r(RRC_MSG_TYPE_RELAY_CONN_REQ);
    m5r.u.m_crnti = 0x41;
    air(m5r, CHILD, 0);
    RrcDeviceReleaseRequired rr;
    rr.m_relay_crnti = 0x41;
    rr.m_child_crnti = 0x61;
    air(rr, CHILD, 0);
    EXPECT_TRUE(pdcp.blocks.empty());
}

// The gateway gives a new child a C-RNTI the relay still lists for another equipment (a lost
// release): the old contexts are released first, then the new child is made and its M6 goes
// down.
TEST_F(DeviceRrcRelay, AnM6ForACrntiStillListedReleasesTheOldContextsFirst) {
    RrcContext* om = listed(CHILD, 0, relay);
    RrcContext* os = listed(CHILD, 1, relay);
    om->m_equipmentId = os->m_equipmentId = 0x4444;
    om->m_state = os->m_state = RRC_CONNECTED;
    child_m5();  // the new equipment's request, its record kept
    clear();
    air(child_m6, RELAY, 1);
    Links asked = links_of<rrc_pdcp_rnti_release_req_t>(pdcp);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (Links{{CHILD, 0}, {CHILD, 1}}));
    EXPECT_EQ(rrc->m_rrcQueue.count(), 2u);  // nothing new before the old ones are gone
    clear();
    answer_each<pdcp_rrc_link_rsp_t>(asked, PDCP_RRC_RNTI_RELEASE_RSP);
    // The MAC answers the slave link first: the other link keeps the M6 until it goes too.
    EXPECT_EQ((take_step<rrc_rlc_rnti_release_req_t, rlc_rrc_link_rsp_t>(
                  rlc, RRC_RLC_RNTI_RELEASE_REQ, RLC_RRC_RNTI_RELEASE_RSP)),
              asked);
    mac.clear();
    answer_each<mac_rrc_release_rsp_t>(Links{{CHILD, 1}, {CHILD, 0}}, MAC_RRC_RELEASE_RSP);
    RrcContext* ns = rrc->GetRrcContext(CHILD, 1, 0, __func__, __LINE__);
    RrcContext* nm = rrc->GetRrcContext(CHILD, 0, 0, __func__, __LINE__);
    ASSERT_NE(ns, nullptr);
    ASSERT_NE(nm, nullptr);
    EXPECT_EQ(ns->m_equipmentId, CHILD_EQUIP);
    EXPECT_EQ(nm->m_equipmentId, CHILD_EQUIP);
    EXPECT_EQ(rrc->m_rrcQueue.count(), 2u);
    EXPECT_EQ(rrc->searchTcrntiCtxt(CHILD_EQUIP), nullptr);
    // The new master link configured: its M6 goes down to the new child.
    clear();
    serve_rec(MAC_RRC_DEDICATED_CONFIG_RSP, mac_rrc_dedicated_config_rsp_t{CHILD, 0, 0});
    ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_PDU_REQ});
    EXPECT_EQ(rlc.rec<rrc_rlc_pdu_req_t>().rnti, CHILD);
}

}  // namespace

namespace {

// A grandchild's M6 whose return RNTI names no child relay listed here (one of an earlier
// connection, or a stranger) makes no context and books nothing.
TEST_F(DeviceRrcRelay, AGrandchildsM6BehindNoChildRelayIsDropped) {
    for (uint16_t ret : {0x77, 0x79}) {
        child_m6.m_deviceConfig.m_return_rnti = ret;
        child_m6.m_deviceConfig.m_crnti = 0x78;
        if (ret == 0x79)
            listed(0x79, 1, relay);  // a slave link only: no master link to return through
        clear();
        air(child_m6, RELAY, 1);
        EXPECT_EQ(rrc->GetRrcContext(0x78, 0, 0, __func__, __LINE__), nullptr);
        EXPECT_EQ(rrc->GetRrcContext(0x78, 1, 0, __func__, __LINE__), nullptr);
        EXPECT_TRUE(rlc.blocks.empty() && pdcp.blocks.empty() && mac.blocks.empty());
        EXPECT_TRUE(mac_calls.calls.empty());
    }
}

}  // namespace

namespace {

// The MAC has no context for the child's new C-RNTI: no half of the child is made; its record
// waits on and its wait gives the random access back.
TEST_F(DeviceRrcRelay, NoMacContextForTheChildMakesNoContextAtAll) {
    mac_calls.answer = -1;
    child_contexts();
    EXPECT_EQ(rrc->m_rrcQueue.count(), 0u);
    EXPECT_TRUE(rlc.blocks.empty() && pdcp.blocks.empty());
    RrcTcrntiContext* rec = rrc->searchTcrntiCtxt(CHILD_EQUIP);
    ASSERT_NE(rec, nullptr);
    walk(rec->m_timeout_WF_M6);
    EXPECT_EQ(links_of<rrc_mac_release_req_t>(mac),
              (std::vector<std::pair<int, int>>{{CHILD_T, 0}, {CHILD_T, 1}}));
}

}  // namespace

namespace {

// A child relay's context that goes before the grandchild behind it leaves the grandchild no
// parent to walk to.
TEST_F(DeviceRrcRelay, AGoneContextIsNoOnesParent) {
    RrcContext* sub = listed(0x60, 0);
    RrcContext* grand = listed(0x61, 0, sub);
    serve_rec(MAC_RRC_RELEASE_RSP, mac_rrc_release_rsp_t{0x60, 0, 0});
    EXPECT_EQ(rrc->GetRrcContext(0x60, 0, 0, __func__, __LINE__), nullptr);
    EXPECT_EQ(grand->m_relay_parent_ctxt, nullptr);
    clear();
    out_of([&] { rrc->proc_rrc_pdcp_rnti_release_req(0x61, 0); });
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp),
              (std::vector<std::pair<int, int>>{{0x61, 0}}));
}

}  // namespace

namespace {

// A child the gateway configured again is made again from the M6 it kept only on the relay's
// link that M6 came on, while that link stands: a relay being released, or one whose link ended
// and attached again on the same C-RNTI (the child asking anew there), makes nothing of it.
TEST_F(DeviceRrcRelay, AChildIsMadeAgainOnlyOnTheLinkItWasAskedOn) {
    const Links both = {{CHILD, 0}, {CHILD, 1}};
    const struct {
        const char* name;
        std::function<std::string()> after_m6;  // what it printed
    } rows[] = {
        {"the relay is being released",
         [&] {
             RrcConnectionReq m5;
             m5.m_equipmentId = CHILD_EQUIP;
             return out_of([&] {
                 rrc->putTcrntiCtxt(CHILD_T, 3, &m5);
                 rrc->proc_rrc_pdcp_rnti_release_req_all();
             });
         }},
        {"the relay's link ended and a new one stands on the same C-RNTI",
         [&] {
             mac_rrc_release_rsp_t rsp{RELAY, 1, 0};
             MwMsgBlock* mblk = rrc_test_block(MAC_RRC_RELEASE_RSP, &rsp, sizeof(rsp));
             const std::string out = out_of([&] { rrc->ProcessMblk(mblk); });
             EXPECT_EQ(rrc->m_ctxt, nullptr);
             relay = own(RELAY, RRC_CONNECTED);
             relay->m_equipmentId = 0x1234;
             // The child asks again on the new link.
             RrcConnectionReq m5;
             m5.m_equipmentId = CHILD_EQUIP;
             return out + out_of([&] { rrc->putTcrntiCtxt(CHILD_T, 3, &m5); });
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        RrcContext* m = listed(CHILD, 0, relay);
        RrcContext* s = listed(CHILD, 1, relay);
        m->m_equipmentId = s->m_equipmentId = CHILD_EQUIP;
        m->m_state = s->m_state = RRC_CONNECTED;
        air(child_m6, RELAY, 1);
        ASSERT_EQ(s->m_is_equip_session_duplicated, 1);
        std::string out = r.after_m6();
        clear();
        mac_calls.calls.clear();
        answer_each<pdcp_rrc_link_rsp_t>(both, PDCP_RRC_RNTI_RELEASE_RSP);
        EXPECT_EQ((take_step<rrc_rlc_rnti_release_req_t, rlc_rrc_link_rsp_t>(
                      rlc, RRC_RLC_RNTI_RELEASE_REQ, RLC_RRC_RNTI_RELEASE_RSP)),
                  both);
        mac.clear();
        for (const auto& l : both) {
            mac_rrc_release_rsp_t rsp{static_cast<uint16_t>(l.first),
                                      static_cast<uint8_t>(l.second), 0};
            MwMsgBlock* mblk = rrc_test_block(MAC_RRC_RELEASE_RSP, &rsp, sizeof(rsp));
            out += out_of([&] { rrc->ProcessMblk(mblk); });
        }
        EXPECT_EQ(rrc->m_rrcQueue.count(), 0u);
        EXPECT_TRUE(mac_calls.calls.empty());
        EXPECT_TRUE(rlc.blocks.empty() && pdcp.blocks.empty() && mac.blocks.empty());
        EXPECT_TRUE(has(out, "M6 kept for equip_id=0x5555 dropped")) << out;
        // The relay stands again for the next row.
        out_of([&] { rrc->end_own_context(); });
        while (RrcTcrntiContext* t = rrc->m_tcrntiQueue.first())
            out_of([&] { rrc->delTcrntiCtxt_with_tcrnti(t->m_tcrnti); });
        clear();
        relay = own(RELAY, RRC_CONNECTED);
        relay->m_equipmentId = 0x1234;
    }
}

// The records of children attaching through the relay end with the relay's own link: their
// waits stop and their random accesses are given back, once; a child of the next link with the
// same temporary C-RNTI has a record of its own.
TEST_F(DeviceRrcRelay, RecordsOfTemporaryCrntisEndWithTheRelaysOwnLink) {
    child_m5();
    RrcTcrntiContext* rec = rrc->searchTcrntiCtxt(CHILD_EQUIP);
    ASSERT_NE(rec, nullptr);
    const uint32_t wait = rec->m_timeout_WF_M6;
    clear();
    serve_rec(MAC_RRC_RELEASE_RSP, mac_rrc_release_rsp_t{RELAY, 1, 0});
    ASSERT_EQ(rrc->m_ctxt, nullptr);
    EXPECT_EQ(rrc->m_tcrntiQueue.count(), 0u);
    EXPECT_EQ(links_of<rrc_mac_release_req_t>(mac), (Links{{CHILD_T, 0}, {CHILD_T, 1}}));
    clear();
    relay = own(RELAY, RRC_CONNECTED);
    relay->m_equipmentId = 0x1234;
    RrcConnectionReq m5;
    m5.u.m_crnti = CHILD_T;
    m5.m_equipmentId = CHILD_EQUIP + 1;
    air(m5, CHILD_T, 0, true);
    ASSERT_EQ(rrc->m_tcrntiQueue.count(), 1u);
    EXPECT_EQ(rrc->m_tcrntiQueue.first()->m_equipmentId, CHILD_EQUIP + 1);
    clear();
    // Only the new record's wait runs: it ends once, at its own time.
    walk(wait / 2);
    EXPECT_TRUE(mac.blocks.empty());
    EXPECT_EQ(rrc->m_tcrntiQueue.count(), 1u);
}

// One equipment has one record: a second request of it under another temporary C-RNTI ends the
// first (its wait stopped, its random access given back) and keeps the new one.
TEST_F(DeviceRrcRelay, AnEquipmentAskingAgainKeepsOneRecord) {
    child_m5();
    clear();
    RrcConnectionReq m5;
    m5.u.m_crnti = CHILD_T + 1;
    m5.m_equipmentId = CHILD_EQUIP;
    air(m5, CHILD_T + 1, 0, true);
    ASSERT_EQ(rrc->m_tcrntiQueue.count(), 1u);
    EXPECT_EQ(rrc->m_tcrntiQueue.first()->m_tcrnti, CHILD_T + 1);
    EXPECT_NE(rrc->m_tcrntiQueue.first()->m_WF_M6, nullptr);
    EXPECT_EQ(links_of<rrc_mac_release_req_t>(mac), (Links{{CHILD_T, 0}, {CHILD_T, 1}}));
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    // The gateway's M6 makes the child under the new one.
    clear();
    air(child_m6, RELAY, 1);
    EXPECT_EQ(mac_calls.calls,
              (std::vector<std::tuple<char, int, int, int>>{{'u', CHILD_T + 1, CHILD, 0}}));
    EXPECT_EQ(rrc->m_tcrntiQueue.count(), 0u);
}

// A connected child that repeats its M7 stays as it is: the repeat goes up for the gateway to
// answer, no wait starts, and the child leaves only when asked to.
TEST_F(DeviceRrcRelay, AConnectedChildsRepeatedM7ChangesNothing) {
    RrcContext* m = listed(CHILD, 0, relay);
    RrcContext* s = listed(CHILD, 1, relay);
    m->m_equipmentId = s->m_equipmentId = CHILD_EQUIP;
    m->m_state = s->m_state = RRC_CONNECTED;
    RrcConnectionConfigurationComplete m7;
    m7.m_rnti = CHILD;
    m7.m_numOfMeter = 2;
    air(m7, CHILD, 0);
    EXPECT_EQ(m->m_timer_WF_M8, nullptr);
    EXPECT_EQ(s->m_timer_WF_M8, nullptr);
    EXPECT_EQ(m->m_num_of_reg_meter, 0);
    EXPECT_EQ(s->m_num_of_reg_meter, 0);
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().report_msg_type, 0x40F);
    clear();
    walk(600000);
    EXPECT_EQ(rrc->m_rrcQueue.count(), 2u);
    EXPECT_EQ(m->m_state, RRC_CONNECTED);
    EXPECT_TRUE(pdcp.blocks.empty() && rlc.blocks.empty() && mac.blocks.empty());
}

// The MAC asks a carrier only for a child the relay lists: one for the relay itself or for a
// C-RNTI it does not hold books nothing and sends nothing up.
TEST_F(DeviceRrcRelay, ACarrierIsAskedOnlyForAListedChild) {
    rrc->m_RLR.init_rlr(6);
    rrc->m_rlr_req.init(6);
    for (uint16_t r : {static_cast<uint16_t>(0x77), RELAY}) {
        SCOPED_TRACE(r);
        serve_rec(MAC_RRC_RLR_SR_REQ, mac_rrc_relay_sr_req_t{r, 1, 0});
        EXPECT_FALSE(rrc->m_rlr_req.is_exist(r));
        EXPECT_EQ(rrc->m_rlr_req.remained_rlr_req_item(), 6);
        EXPECT_TRUE(pdcp.blocks.empty());
    }
    // A relay below tier 0 asks its parent nothing, and books nothing either.
    listed(CHILD, 0, relay);
    listed(CHILD, 1, relay);
    relay->m_tier_depth = 1;
    serve_rec(MAC_RRC_RLR_SR_REQ, mac_rrc_relay_sr_req_t{CHILD, 1, 0});
    EXPECT_FALSE(rrc->m_rlr_req.is_exist(CHILD));
    EXPECT_TRUE(pdcp.blocks.empty());
}

}  // namespace

namespace {

// A carrier the relay's table does not take, one past the carriers it has or one lent already,
// is not recorded, and the MAC is not told to use it either.
TEST_F(DeviceRrcRelay, ACarrierTheTableDoesNotTakeIsNotGivenToTheMac) {
    listed(CHILD, 0, relay)->m_equipmentId = CHILD_EQUIP;
    listed(CHILD, 1, relay);
    rrc->m_RLR.init_rlr(2);
    RelayLinkRscCmd cmd;
    cmd.m_relay_rnti = RELAY;
    cmd.m_target_rnti = CHILD;
    cmd.m_num_of_frame = 20;
    cmd.m_car = 2;
    cmd.m_alloc_seq = 7;
    air(cmd, RELAY, 1);
    EXPECT_TRUE(mac.blocks.empty());
    EXPECT_FALSE(rrc->m_RLR.is_exist_rlr(CHILD));
    cmd.m_car = 1;
    air(cmd, RELAY, 1);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_RLR_SET_REQ});
    mac.clear();
    cmd.m_alloc_seq = 8;
    air(cmd, RELAY, 1);
    EXPECT_TRUE(mac.blocks.empty());
    EXPECT_EQ(rrc->m_RLR.m_rlr_car[1].m_alloc_seq, 7u);
}

}  // namespace

namespace {

// An attach takes its M8 only while it waits for it: one that comes before its M7 went out
// (the M8 of a former link on the same C-RNTI) books nothing.
TEST_F(DeviceRrcRelay, AnM8TheAttachDoesNotAwaitBooksNothing) {
    relay->m_state = RRC_IDLE;
    relay->m_num_of_reg_meter = 1;
    MeterRegisterResponse m8;
    m8.m_end_dev_rnti = RELAY;
    m8.m_numOfSuccMeter = 1;
    auto* pm = new PowerMeterInfo();
    pm->meterId = 10;
    pm->lcId = 5;
    pm->ebId = 3;
    pm->rbId = 3;
    m8.m_powerMeter[0] = pm;
    air(m8, RELAY, 1);
    EXPECT_TRUE(pdcp.blocks.empty() && rlc.blocks.empty() && mac.blocks.empty());
    EXPECT_EQ(relay->m_radioBearer[5], nullptr);
    EXPECT_EQ(rrc->m_timer_Rel, nullptr);
    // Awaited, it is taken.
    out_of([&] { rrc->start_WF_M_timer(relay, 10000, wait_for_M7OK_M8); });
    air(m8, RELAY, 1);
    EXPECT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_METER_ADD_REQ});
    m8.FreeMeters();
}

}  // namespace

namespace {

// A child on its way out gives back the carriers lent for it and its carrier request at once;
// none is asked or taken for it while it goes.
TEST_F(DeviceRrcRelay, AChildBeingReleasedHoldsNoCarrier) {
    RrcContext* m = listed(CHILD, 0, relay);
    listed(CHILD, 1, relay)->m_equipmentId = CHILD_EQUIP;
    m->m_equipmentId = CHILD_EQUIP;
    rrc->m_RLR.init_rlr(2);
    rrc->m_rlr_req.init(2);
    out_of([&] {
        rrc->m_RLR.cmd_rlr(CHILD, 0, 0, 0, 20, CHILD_EQUIP, 7);
        rrc->m_rlr_req.put(CHILD, 0, 0, 20);
    });
    RelayLinkRscCmd cmd;
    cmd.m_relay_rnti = RELAY;
    cmd.m_target_rnti = CHILD;
    cmd.m_num_of_frame = 20;
    cmd.m_car = 1;
    out_of([&] { rrc->proc_rrc_pdcp_rnti_release_req(CHILD, 0); });
    EXPECT_FALSE(rrc->m_RLR.is_exist_rlr(CHILD));
    EXPECT_FALSE(rrc->m_rlr_req.is_exist(CHILD));
    clear();
    serve_rec(MAC_RRC_RLR_SR_REQ, mac_rrc_relay_sr_req_t{CHILD, 1, 0});
    cmd.m_alloc_seq = 8;
    air(cmd, RELAY, 1);
    EXPECT_FALSE(rrc->m_rlr_req.is_exist(CHILD));
    EXPECT_FALSE(rrc->m_RLR.is_exist_rlr(CHILD));
    EXPECT_TRUE(pdcp.blocks.empty() && mac.blocks.empty());
}

// The gateway gives a child's C-RNTI again to the same equipment while its contexts of an
// earlier connection are still being released: nothing is made beside them; the child is made
// once they are gone.
TEST_F(DeviceRrcRelay, AnM6ForACrntiStillBeingReleasedForTheSameEquipmentWaits) {
    RrcContext* om = listed(CHILD, 0, relay);
    om->m_equipmentId = CHILD_EQUIP;
    om->m_release_state = _rrc_releasing;
    child_m5();
    clear();
    air(child_m6, RELAY, 1);
    EXPECT_EQ(rrc->m_rrcQueue.count(), 1u);
    EXPECT_TRUE(mac_calls.calls.empty());
    serve_rec(MAC_RRC_RELEASE_RSP, mac_rrc_release_rsp_t{CHILD, 0, 0});
    EXPECT_EQ(rrc->m_rrcQueue.count(), 2u);
    EXPECT_NE(rrc->GetRrcContext(CHILD, 1, 0, __func__, __LINE__), nullptr);
}

// A failed configuration step of a context being released leaves it to its release, which
// ends it and tells DDC.
TEST_F(DeviceRrcRelay, AFailedStepOfAContextBeingReleasedLeavesItToItsRelease) {
    relay->m_state = RRC_IDLE;
    out_of([&] { rrc->proc_rrc_pdcp_rnti_release_req_all(); });
    clear();
    serve_rec(PDCP_RRC_METER_ADD_RSP, pdcp_rrc_meter_add_rsp_t{RELAY, 1, 5, 1});
    ASSERT_EQ(rrc->m_ctxt, relay);
    serve_rec(MAC_RRC_RELEASE_RSP, mac_rrc_release_rsp_t{RELAY, 1, 0});
    EXPECT_EQ(rrc->m_ctxt, nullptr);
    EXPECT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_EST_CNF});
}

}  // namespace

namespace {

// A child configured again under a C-RNTI that another child's contexts still hold while they
// are released is made only once those are gone: never two contexts of one C-RNTI and link.
TEST_F(DeviceRrcRelay, AChildMadeAgainWaitsForTheContextsOfItsNewCrnti) {
    constexpr uint16_t OLD = 0x41;
    RrcContext* m = listed(OLD, 0, relay);
    RrcContext* s = listed(OLD, 1, relay);
    m->m_equipmentId = s->m_equipmentId = CHILD_EQUIP;
    m->m_state = s->m_state = RRC_CONNECTED;
    RrcContext* other = listed(CHILD, 0, relay);  // another equipment's, on its way out
    other->m_equipmentId = 0x6666;
    other->m_release_state = _rrc_releasing;
    child_m5();
    air(child_m6, RELAY, 1);  // CHILD_EQUIP again, now under CHILD
    const Links both = {{OLD, 0}, {OLD, 1}};
    clear();
    answer_each<pdcp_rrc_link_rsp_t>(both, PDCP_RRC_RNTI_RELEASE_RSP);
    release_rlc_then_mac(both);
    EXPECT_EQ(rrc->m_rrcQueue.count(), 1u);
    EXPECT_TRUE(mac_calls.calls.empty());
    clear();
    serve_rec(MAC_RRC_RELEASE_RSP, mac_rrc_release_rsp_t{CHILD, 0, 0});
    ASSERT_EQ(rrc->m_rrcQueue.count(), 2u);
    EXPECT_EQ(rrc->GetRrcContext(CHILD, 1, 0, __func__, __LINE__)->m_equipmentId, CHILD_EQUIP);
    EXPECT_EQ(rrc->GetRrcContext(CHILD, 0, 0, __func__, __LINE__)->m_equipmentId, CHILD_EQUIP);
}

}  // namespace

namespace {

// A child whose repeated M7 came while its meters were being added waits for nothing once they
// are: its registration is complete and nothing is left to end it.
TEST_F(DeviceRrcRelay, AChildRegisteredWaitsForNoMessage) {
    RrcContext* m = listed(CHILD, 0, relay);
    RrcContext* s = listed(CHILD, 1, relay);
    m->m_equipmentId = s->m_equipmentId = CHILD_EQUIP;
    s->m_num_of_reg_meter = 1;
    RadioBearer* rb = s->AddRadioBearer(5, __func__, __LINE__);
    ASSERT_NE(rb, nullptr);
    rb->m_state = _normal;
    rb->m_lcid = 5;
    rb->m_addState = _pdcp_config;
    out_of([&] { rrc->start_WF_M_timer(s, 10000, wait_for_M7OK_M8); });
    serve_rec(RLC_RRC_METER_ADD_RSP, rlc_rrc_meter_add_rsp_t{CHILD, 1, 5, 0, {}});
    EXPECT_EQ(s->m_state, RRC_CONNECTED);
    EXPECT_EQ(s->m_timer_WF_M8, nullptr);
    walk(20000);
    EXPECT_EQ(rrc->m_rrcQueue.count(), 2u);
    EXPECT_TRUE(pdcp.blocks.empty());
}

}  // namespace
