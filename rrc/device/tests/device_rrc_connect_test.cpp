// The device role's own connection against recording neighbours, the test playing the gateway
// with the project's codec: M6 and the configuration chain, M7, M8 with its SPS slots and the
// meters added one by one, the establishment confirmation; the gateway's reject, release and
// SPS results; meters the bearer tables cannot take; decoded messages freed on every way out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddc_msg.h"
#include "device_rrc_fixture.h"
#include "mac_msg.h"
#include "mw_alloc.h"
#include "pdcp_msg.h"
#include "rlc_msg.h"
#include "rrc_code_tables.h"
#include "rrc_msg.h"

namespace {

constexpr uint16_t OWN = 0x21;
constexpr uint32_t EQUIP = 0x1234;

class DeviceRrcConnect : public DeviceRrcFixture {
protected:
    void SetUp() override {
        DeviceRrcFixture::SetUp();
        semi_start = mw_alloc_outstanding(MW_ALLOC_SEMI);
        dyn_start = mw_alloc_outstanding(MW_ALLOC_DYNAMIC);
        ctxt = own(OWN);
        ctxt->m_equipmentId = EQUIP;
        ctxt->m_num_of_reg_meter = 3;
        m6.m_equipmentId = EQUIP;
        m6.m_deviceConfig.m_return_rnti = OWN;
        m6.m_deviceConfig.m_crnti = OWN;
        m6.m_deviceConfig.m_sps_period = 7;  // 900 frames
        m6.m_radioResourceConfigDedicated.timerConstant.t302 = 7;
    }
    template <typename T>
    void serve_rec(uint16_t id, const T& rec, const uint8_t* data = nullptr, int len = 0) {
        MwMsgBlock* mblk = rrc_test_block(id, &rec, sizeof(rec), data, len);
        out_of([&] { rrc->ProcessMblk(mblk); });
    }
    // An air message as the signalling bearer (PDCP) or the common channel (RLC) hands it up.
    template <typename M>
    void air(M& msg, bool common = false, uint16_t rnti = OWN) {
        uint8_t data[256] = {};
        const int bits = rrc_encode_pdu(msg, data, sizeof(data));
        ASSERT_GT(bits, 0);
        const int len = rrc_pdu_length(bits);
        if (common) {
            rlc_rrc_pdu_ind_t ind = {rnti, 1, 1, static_cast<uint16_t>(len), 0};
            serve_rec(RLC_RRC_PDU_IND, ind, data, len);
        } else {
            pdcp_rrc_pdu_ind_t ind = {rnti, 1, 1, static_cast<uint32_t>(len)};
            serve_rec(PDCP_RRC_PDU_IND, ind, data, len);
        }
    }
    // The attach's M7 is out: it waits for its M8.
    void await_m8() {
        out_of([&] { rrc->start_WF_M_timer(ctxt, 10000, wait_for_M7OK_M8); });
    }
    // The configuration chain from the M6 to the MAC dedicated configuration request.
    void walk_m6() {
        out_of([&] { rrc->start_T300(); });
        air(m6, true);
        ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_CONFIG_REQ});
        EXPECT_EQ(rlc.rec<rrc_rlc_config_req_t>().lc_id, 0);
        rlc.clear();
        serve_rec(RLC_RRC_CONFIG_RSP, rlc_rrc_config_rsp_t{OWN, 1, 0, 0});
        for (uint8_t lc : {1, 3}) {
            ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_CONFIG_REQ});
            pdcp.clear();
            serve_rec(PDCP_RRC_CONFIG_RSP, pdcp_rrc_config_rsp_t{OWN, 1, lc, 0});
            ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_CONFIG_REQ});
            EXPECT_EQ(rlc.rec<rrc_rlc_config_req_t>().lc_id, lc);
            rlc.clear();
            serve_rec(RLC_RRC_CONFIG_RSP, rlc_rrc_config_rsp_t{OWN, 1, lc, 0});
        }
        ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_METER_INFO_REQ});
        pdcp.clear();
        serve_rec(PDCP_RRC_METER_INFO_RSP, pdcp_rrc_meter_info_rsp_t{OWN, 1, 0});
        ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_METER_INFO_REQ});
        rlc.clear();
        serve_rec(RLC_RRC_METER_INFO_RSP, rlc_rrc_meter_info_rsp_t{OWN, 1, 0});
        ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_PARAM_REQ});
        rlc.clear();
        serve_rec(RLC_RRC_PARAM_RSP, rlc_rrc_param_rsp_t{OWN, 0, 0});
        ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_DEDICATED_CONFIG_REQ});
    }
    // An M8 for the own device: meters (lcId, ebId), each with one grant of dev_rnti.
    void fill_m8(MeterRegisterResponse& m8, std::vector<std::pair<int, int>> meters,
                 uint8_t groups = 1, uint16_t dev_rnti = OWN) {
        m8.m_end_dev_rnti = OWN;
        m8.m_numOfSuccMeter = static_cast<uint16_t>(meters.size());
        for (size_t i = 0; i < meters.size(); ++i) {
            auto* pm = new PowerMeterInfo();
            pm->meterId = static_cast<uint32_t>(10 + i);
            pm->lcId = static_cast<uint8_t>(meters[i].first);
            pm->ebId = static_cast<uint8_t>(meters[i].second);
            pm->rbId = static_cast<uint8_t>(meters[i].second);
            pm->numOfTier = 1;
            pm->tier_sps_rsc[0] = new LinkRscInfo();
            pm->tier_sps_rsc[0]->dev_rnti = dev_rnti;
            pm->tier_sps_rsc[0]->sps_mcs = 2;
            pm->tier_sps_rsc[0]->numOfSlotGroup = groups;
            for (int g = 0; g < groups && g < RRC_MAX_SLOT_GROUP; ++g)
                pm->tier_sps_rsc[0]->resourceBlock[g] = {static_cast<uint16_t>(5 + g), 0x21, 2};
            m8.m_powerMeter[i] = pm;
        }
    }
    // Answers the PDCP and RLC meter additions until none is asked for.
    void add_meters() {
        for (int guard = 0; guard < 40 && !pdcp.blocks.empty(); ++guard) {
            ASSERT_EQ(pdcp.ids().back(), RRC_PDCP_METER_ADD_REQ);
            const auto req = pdcp.rec<rrc_pdcp_meter_add_req_t>(pdcp.blocks.size() - 1);
            added.push_back(req.lc_id);
            pdcp.clear();
            serve_rec(PDCP_RRC_METER_ADD_RSP, pdcp_rrc_meter_add_rsp_t{OWN, 1, req.lc_id, 0});
            ASSERT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_METER_ADD_REQ});
            EXPECT_EQ(rlc.rec<rrc_rlc_meter_add_req_t>().eb_id, req.eb_id);
            rlc.clear();
            serve_rec(RLC_RRC_METER_ADD_RSP, rlc_rrc_meter_add_rsp_t{OWN, 1, req.lc_id, 0, {}});
        }
    }
    uint32_t semi_start = 0;
    uint32_t dyn_start = 0;
    RrcContext* ctxt = nullptr;
    RrcConnectionConfiguration m6;
    std::vector<int> added;
};

TEST_F(DeviceRrcConnect, OneWalkFromTheM6ToTheEstablishmentConfirmation) {
    m6.m_deviceConfig.m_rrnti = 0x77;
    rrc->_mib.m_max_tier_depth = 2;
    const uint32_t dyn_before = mw_alloc_outstanding(MW_ALLOC_DYNAMIC);
    walk_m6();
    EXPECT_EQ(rrc->m_timer_T300, nullptr);
    EXPECT_EQ(rrc->_sps_period, 900u);
    EXPECT_EQ(tl.rx_message.m6_cnt, 1);
    ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_M6_IND});
    ddc.clear();
    const auto& dc = mac.rec<rrc_mac_dedicated_config_req_t>();
    EXPECT_EQ(dc.rnti, OWN);
    EXPECT_EQ(dc.link, 1);
    EXPECT_EQ(dc.is_dl_sr_enabled, 0);
    mac.clear();

    serve_rec(MAC_RRC_DEDICATED_CONFIG_RSP, mac_rrc_dedicated_config_rsp_t{OWN, 1, 0});
    EXPECT_EQ(ctxt->m_rrcConnectionConfiguration, nullptr);
    EXPECT_NE(ctxt->m_timer_WF_M8, nullptr);
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    const auto& req = pdcp.rec<rrc_pdcp_pdu_req_t>();
    EXPECT_EQ(req.rnti, OWN);
    EXPECT_EQ(req.link, 1);
    EXPECT_EQ(req.rb_id, 1);
    EXPECT_EQ(req.report_msg_type, 0x402);
    EXPECT_EQ(req.data_offset, 4);
    RrcConnectionConfigurationComplete m7;
    ASSERT_GT(rrc_decode_pdu(m7, pdcp.blocks[0]->rd_ptr(), req.data_leng), 0);
    ASSERT_EQ(m7.m_numOfMeter, 3);
    EXPECT_EQ(m7.m_meter[0].meterId, 10u);
    EXPECT_EQ(m7.m_meter[1].meterId, 11u);
    EXPECT_EQ(m7.m_meter[2].meterId, 12u);
    EXPECT_EQ(tl.tx_message.m7_cnt, 1);
    pdcp.clear();
    // The RLC's confirmation of an M7 with meters waits for the M8.
    serve_rec(RLC_RRC_REPORT_CNF, rlc_rrc_report_cnf_t{OWN, 1, 1, 2, 0, {}});
    EXPECT_TRUE(pdcp.blocks.empty());

    MeterRegisterResponse m8;
    fill_m8(m8, {{5, 3}, {6, 4}, {7, 5}});
    rrc->m_frame = 800;
    air(m8);
    m8.FreeMeters();  // the test's own meter records are booked too
    EXPECT_EQ(tl.rx_message.m8_cnt, 1);
    EXPECT_EQ(ctxt->m_timer_WF_M8, nullptr);
    add_meters();
    EXPECT_EQ(added, (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(ctxt->m_state, RRC_CONNECTED);
    EXPECT_EQ(ctxt->m_num_of_total_meter, 3);
    ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_EST_CNF});
    rrc_ddc_est_cnf_t cnf;
    memcpy(&cnf, ddc.blocks[0]->rd_ptr(), sizeof(cnf));
    EXPECT_EQ(cnf.result, 0);
    EXPECT_EQ(cnf.num_of_meter, 3);
    EXPECT_EQ(cnf.list[0].eb_id, 3);
    EXPECT_EQ(cnf.est_cnf_timeout, 95u);  // P 900, window start 5, frame 800
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_RELAY_MASTER_REQ});
    EXPECT_EQ(ctxt->m_relay_master_requested, 1);
    EXPECT_EQ(mac.rec<rrc_mac_relay_master_req_t>().device_id, 0x77);
    clear();
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), dyn_before);
    // The gateway's release ends the walk through PDCP, RLC and the MAC: every booking it made
    // is given back.
    RrcConnectionRelease rel;
    rel.m_cause = 2;
    air(rel);
    ASSERT_NE(rrc->m_timer_Rel, nullptr);
    walk(rrc->m_Rel_timeout);
    EXPECT_EQ(rrc->m_timer_Rel, nullptr);
    using Link = std::vector<std::pair<int, int>>;
    EXPECT_EQ((take_step<rrc_pdcp_rnti_release_req_t, pdcp_rrc_link_rsp_t>(
                  pdcp, RRC_PDCP_RNTI_RELEASE_REQ, PDCP_RRC_RNTI_RELEASE_RSP)),
              (Link{{OWN, 1}}));
    EXPECT_EQ((take_step<rrc_rlc_rnti_release_req_t, rlc_rrc_link_rsp_t>(
                  rlc, RRC_RLC_RNTI_RELEASE_REQ, RLC_RRC_RNTI_RELEASE_RSP)),
              (Link{{OWN, 1}}));
    EXPECT_EQ((take_step<rrc_mac_release_req_t, mac_rrc_release_rsp_t>(mac, RRC_MAC_RELEASE_REQ,
                                                                       MAC_RRC_RELEASE_RSP)),
              (Link{{OWN, 1}}));
    EXPECT_EQ(rrc->m_ctxt, nullptr);
    EXPECT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_STOP_IND});
    EXPECT_TRUE(pdcp.blocks.empty() && rlc.blocks.empty() && mac.blocks.empty());
    clear();
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_SEMI), semi_start);
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), dyn_start);
}

// The powers this device announces as a relay: pRelayOut as it is, pRelayIn in steps of 2 dB
// above -100 dBm.
TEST_F(DeviceRrcConnect, TheM6GivesTheRelayPowers) {
    m6.m_radioResourceConfigDedicated.m.timerConstantValuePresent = 1;
    m6.m_radioResourceConfigDedicated.timerConstant.pRelayOut = 17;
    m6.m_radioResourceConfigDedicated.timerConstant.pRelayIn = 13;
    walk_m6();
    EXPECT_EQ(rrc->m_relay_tx_pwr, 17);
    EXPECT_EQ(rrc->m_relay_rx_pwr, (13 - 50) * 2);
}

TEST_F(DeviceRrcConnect, TheM6Cases) {
    // Not this device, or no T300: only logged.
    m6.m_equipmentId = 0x999;
    out_of([&] { rrc->start_T300(); });
    air(m6, true);
    EXPECT_TRUE(rlc.blocks.empty());
    m6.m_equipmentId = EQUIP;
    out_of([&] { rrc->stop_T300(__func__, __LINE__); });
    air(m6, true);
    EXPECT_TRUE(rlc.blocks.empty());
    // A return RNTI that renames the device.
    m6.m_deviceConfig.m_crnti = 0x30;
    out_of([&] { rrc->start_T300(); });
    air(m6, true);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_CTXT_INFO_REQ});
    EXPECT_EQ(mac.rec<rrc_mac_ctxt_info_req_t>().tcrnti, OWN);
    EXPECT_EQ(mac.rec<rrc_mac_ctxt_info_req_t>().crnti, 0x30);
    EXPECT_EQ(ctxt->m_crnti, 0x30);
}

TEST_F(DeviceRrcConnect, TheRebootFlagEndsTheProcessWithCode1) {
    m6.m_deviceConfig.m_reboot_request = 1;
    out_of([&] { rrc->start_T300(); });
    EXPECT_EXIT(air(m6, true), ::testing::ExitedWithCode(1), "");
}

TEST_F(DeviceRrcConnect, FewerSuccessfulMetersStartTheConnectionRelease) {
    MeterRegisterResponse m8;
    fill_m8(m8, {{5, 3}});
    await_m8();
    air(m8);
    EXPECT_NE(rrc->m_timer_Rel, nullptr);
    EXPECT_TRUE(pdcp.blocks.empty());
    EXPECT_EQ(ctxt->m_radioBearer[5], nullptr);
    // Its expiry releases the link; the release's end is a failed confirmation, reason 15.
    walk(rrc->m_Rel_timeout);
    EXPECT_EQ(links_of<rrc_pdcp_rnti_release_req_t>(pdcp),
              (std::vector<std::pair<int, int>>{{OWN, 1}}));
    serve_rec(MAC_RRC_RELEASE_RSP, mac_rrc_release_rsp_t{OWN, 1, 0});
    ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_EST_CNF});
    rrc_ddc_est_cnf_t cnf;
    memcpy(&cnf, ddc.blocks[0]->rd_ptr(), sizeof(cnf));
    EXPECT_EQ(cnf.result, 1);
    EXPECT_EQ(cnf.reason, 15);
}

// Air fields the bearer and slot tables cannot take fail their meter before anything is made.
TEST_F(DeviceRrcConnect, MetersOutsideTheTablesFailBeforeAnyBearerIsMade) {
    MeterRegisterResponse m8;
    fill_m8(m8, {{40, 3}, {6, 33}, {7, 5}});
    await_m8();
    air(m8);
    EXPECT_EQ(ctxt->m_numOfFailMeter, 2);
    EXPECT_EQ(ctxt->m_num_of_reg_meter, 1);
    add_meters();
    EXPECT_EQ(added, std::vector<int>{7});
    EXPECT_EQ(ctxt->m_state, RRC_CONNECTED);
    ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_EST_CNF});
    rrc_ddc_est_cnf_t cnf;
    memcpy(&cnf, ddc.blocks[0]->rd_ptr(), sizeof(cnf));
    ASSERT_EQ(cnf.num_of_meter, 3);
    EXPECT_EQ(cnf.list[0].eb_id, 5);
    EXPECT_EQ(cnf.list[1].eb_id, -1);
    EXPECT_EQ(cnf.list[2].result, 1);
}

TEST_F(DeviceRrcConnect, AllMetersRefusedConnectsWithoutBearers) {
    ctxt->m_num_of_reg_meter = 1;
    MeterRegisterResponse m8;
    fill_m8(m8, {{2, 3}});
    await_m8();
    air(m8);
    EXPECT_TRUE(pdcp.blocks.empty());
    EXPECT_EQ(ctxt->m_state, RRC_CONNECTED);
    EXPECT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_EST_CNF});
}

TEST_F(DeviceRrcConnect, DecodedMessagesAreFreedOnEveryWayOut) {
    const uint32_t dyn_before = mw_alloc_outstanding(MW_ALLOC_DYNAMIC);
    MeterRegisterResponse m8;
    fill_m8(m8, {{5, 3}, {6, 4}, {7, 5}});
    m8.m_end_dev_rnti = 0x55;  // no context
    air(m8);
    m8.FreeMeters();  // the test's own meter records are booked too
    MeterRegisterReject rej;
    air(rej);
    RrcConnectionReject crej;
    crej.m_crnti = OWN;
    air(crej, true, 0x66);  // another C-RNTI
    air(crej, true);        // no T300
    clear();                // the requests' parameter areas
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), dyn_before);
    // A truncated PDU is dropped.
    uint8_t data[2] = {RRC_MSG_TYPE_METER_REGISTER_RSP, 0};
    serve_rec(PDCP_RRC_PDU_IND, pdcp_rrc_pdu_ind_t{OWN, 1, 1, 2}, data, 2);
    serve_rec(PDCP_RRC_PDU_IND, pdcp_rrc_pdu_ind_t{OWN, 1, 1, 9}, data, 2);
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), dyn_before);
    EXPECT_EQ(tl.total_reest.conn_reject_cnt, 1);
}

TEST_F(DeviceRrcConnect, AnM7CarriesAtMost30Meters) {
    ctxt->m_num_of_reg_meter = 40;
    out_of([&] { rrc->sndRrcConnectionConfigComplete(ctxt); });
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    RrcConnectionConfigurationComplete m7;
    ASSERT_GT(rrc_decode_pdu(m7, pdcp.blocks[0]->rd_ptr(), pdcp.blocks[0]->Length()), 0);
    EXPECT_EQ(m7.m_numOfMeter, 30);
    EXPECT_EQ(m7.m_meter[29].meterId, 39u);
    pdcp.clear();
    out_of([&] { rrc->sndMeterRegisterRequest(); });
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().report_msg_type, 0x404);
    MeterRegisterRequest mr;
    ASSERT_GT(rrc_decode_pdu(mr, pdcp.blocks[0]->rd_ptr(), pdcp.blocks[0]->Length()), 0);
    EXPECT_EQ(mr.m_numOfMeter, 30);
    EXPECT_EQ(tl.tx_message.meter_regi_req_cnt, 1);
}

TEST_F(DeviceRrcConnect, AConfirmedM7WithoutMetersConnects) {
    ctxt->m_num_of_reg_meter = 0;
    serve_rec(RLC_RRC_REPORT_CNF, rlc_rrc_report_cnf_t{OWN, 1, 1, 2, 0, {}});
    EXPECT_EQ(ctxt->m_state, RRC_CONNECTED);
    EXPECT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_EST_CNF});
    // With divided registration the confirmation sends the meter register request.
    ctxt->m_num_of_reg_meter = 2;
    rrc->m_divide_meter_register = 1;
    serve_rec(RLC_RRC_REPORT_CNF, rlc_rrc_report_cnf_t{OWN, 1, 1, 2, 0, {}});
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_PDU_REQ});
    EXPECT_EQ(pdcp.rec<rrc_pdcp_pdu_req_t>().report_msg_type, 0x404);
}

TEST_F(DeviceRrcConnect, RejectAndRelease) {
    RrcConnectionReject rej;
    rej.m_crnti = OWN;
    out_of([&] { rrc->start_T300(); });
    air(rej, true);
    EXPECT_EQ(rrc->m_timer_T300, nullptr);
    EXPECT_EQ(ctxt->m_est_cnf__report_type, 15);
    ASSERT_EQ(mac.ids(), std::vector<uint16_t>{RRC_MAC_RELEASE_REQ});
    mac.clear();

    ctxt->m_state = RRC_CONNECTED;
    RrcConnectionRelease rel;
    rel.m_cause = 1;
    rrc->m_t302 = 7;  // 0 ms: suspend at once
    air(rel);
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_SUSPEND_REQ});
    pdcp.clear();
    rel.m_cause = 2;
    air(rel);
    EXPECT_NE(rrc->m_timer_Rel, nullptr);
    EXPECT_EQ(tl.total_reest.conn_release_cnt, 2);
}

TEST_F(DeviceRrcConnect, SpsResultsGoToPdcpPerMeterBearer) {
    ctxt->m_state = RRC_CONNECTED;
    for (int eb : {3, 4}) {
        RadioBearer* rb = ctxt->AddRadioBearer(eb + 2, __func__, __LINE__);
        rb->m_ebid = static_cast<uint8_t>(eb);
        rb->m_lcid = static_cast<uint8_t>(eb + 2);
        rb->m_state = _completely_register;
        rb->m_numOfSlotGroup = 1;
        rb->m_rsc_block[0] = {100, 0x21, 1};
    }
    rrc->m_ddc_est_cnf = {0, 50};
    rrc->m_frame = 300;  // outside 50..100
    RrcDeviceSpsResultInformation res;
    res.m_crnti = OWN;
    res.m_sps_sn = 9;
    res.m_result = 2;  // bearer 4 failed
    air(res);
    ASSERT_EQ(pdcp.ids(), (std::vector<uint16_t>{RRC_PDCP_SPS_TX_RESULT, RRC_PDCP_SPS_TX_RESULT}));
    EXPECT_EQ(pdcp.rec<rrc_pdcp_sps_tx_result_t>(0).eb_id, 3);
    EXPECT_EQ(pdcp.rec<rrc_pdcp_sps_tx_result_t>(0).result, 0);
    EXPECT_EQ(pdcp.rec<rrc_pdcp_sps_tx_result_t>(1).result, 1);
    EXPECT_EQ(pdcp.rec<rrc_pdcp_sps_tx_result_t>(1).sps_sn, 9);
    EXPECT_EQ(tl.rx_message.info_succ_cnt, 2);  // the whole result is not the single failure 1
    pdcp.clear();
    rrc->m_frame = 70;  // inside the window: dropped
    air(res);
    EXPECT_TRUE(pdcp.blocks.empty());
}

}  // namespace

namespace {

class DeviceRrcConnectDedicated : public DeviceRrcConnect {
protected:
    // A booked copy of the M6 for c, its relay SR list naming devs (each with ul subframe i+1,
    // dl subframe i+8).
    void copy_for(RrcContext* c, std::vector<uint16_t> devs) {
        auto* copy = new RrcConnectionConfiguration(m6);
        d_new(copy, sizeof(*copy), 0, __func__, __LINE__);
        auto& srl = copy->m_radioResourceConfigDedicated.relay_SchedulingRequest_ConfigList;
        srl.n = static_cast<uint8_t>(devs.size());
        for (size_t i = 0; i < devs.size(); ++i) {
            srl.elem[i].dev_rnti = devs[i];
            srl.elem[i].ul.sf = static_cast<uint8_t>(i + 1);
            srl.elem[i].dl.sf = static_cast<uint8_t>(i + 8);
        }
        copy->m_radioResourceConfigDedicated.cqi_Config.cqi_period = 2;
        if (c->m_rrcConnectionConfiguration != nullptr) {
            d_delete(c->m_rrcConnectionConfiguration, sizeof(*copy), 0, __func__, __LINE__);
            delete c->m_rrcConnectionConfiguration;
        }
        c->m_rrcConnectionConfiguration = copy;
    }
    const rrc_mac_dedicated_config_req_t& dedicated(uint16_t rnti, uint8_t link,
                                                    std::string* out = nullptr) {
        mac.clear();
        const std::string o =
            out_of([&] { EXPECT_EQ(rrc->proc_rrc_mac_dedicated_config_req(rnti, link), 0); });
        if (out != nullptr)
            *out = o;
        return mac.rec<rrc_mac_dedicated_config_req_t>();
    }
};

TEST_F(DeviceRrcConnectDedicated, TheFourRows) {
    rrc->m_n320 = 1;
    rrc->m_n312 = 1;
    // The own context at tier 0.
    copy_for(ctxt, {});
    is_sync_test = 3;
    const auto& own0 = dedicated(OWN, 1);
    is_sync_test = 0;
    EXPECT_EQ(own0.is_cqi_enabled, 1);
    EXPECT_EQ(own0.is_ul_sr_enabled, 1);
    EXPECT_EQ(own0.is_dl_sr_enabled, 0);
    EXPECT_EQ(own0.max_cqi_cnt, tbl_n320[1]);
    EXPECT_EQ(own0.max_sr_count, tbl_n312[1]);
    EXPECT_EQ(
        ctxt->m_rrcConnectionConfiguration->m_radioResourceConfigDedicated.cqi_Config.cqi_period,
        7);
    // A child's slave link while the own tier is 0: nothing enabled.
    RrcContext* slave = listed(0x40, 1, ctxt);
    slave->m_tier_depth = 1;
    copy_for(slave, {0x40});
    const auto& s0 = dedicated(0x40, 1);
    EXPECT_EQ(s0.is_cqi_enabled + s0.is_ul_sr_enabled + s0.is_dl_sr_enabled, 0);
    EXPECT_EQ(s0.max_cqi_cnt, 255);
    EXPECT_EQ(s0.max_sr_count, 255);
    // The own context behind a relay: the SR entry of the own C-RNTI, logged when not last.
    ctxt->m_tier_depth = 1;
    copy_for(ctxt, {0x99, OWN, 0x98});
    std::string out;
    const auto& own1 = dedicated(OWN, 1, &out);
    EXPECT_EQ(own1.is_cqi_enabled, 1);
    EXPECT_EQ(own1.ul_sr_subframe, 2);
    EXPECT_EQ(own1.max_cqi_cnt, 255);
    EXPECT_EQ(own1.max_sr_count, tbl_n312[1]);
    EXPECT_NE(out.find("sr_info is not last info[i=1 n=3]"), std::string::npos);
    // A child's master link, the child its own delegate: both SR directions of its entry.
    RrcContext* master = listed(0x40, 0);
    master->m_tier_depth = 2;
    copy_for(master, {0x41, 0x40});
    const auto& m0 = dedicated(0x40, 0);
    EXPECT_EQ(m0.is_cqi_enabled, 1);
    EXPECT_EQ(m0.ul_sr_subframe, 2);
    EXPECT_EQ(m0.dl_sr_subframe, 9);
    EXPECT_EQ(m0.is_dl_sr_enabled, 1);
    EXPECT_EQ(m0.max_cqi_cnt, tbl_n320[1]);
    EXPECT_EQ(m0.max_sr_count, 0);
    // No entry of the delegate: nothing is sent.
    copy_for(master, {0x41});
    mac.clear();
    out_of([&] { rrc->proc_rrc_mac_dedicated_config_req(0x40, 0); });
    EXPECT_TRUE(mac.blocks.empty());
    EXPECT_EQ(rrc->proc_rrc_mac_dedicated_config_req(0x77, 0), -1);
}

}  // namespace

namespace {

// The gateway's M8 heard twice, while its meters are being added and once the device is
// connected, and a late answer without meters (each failed): none ends the registration or the
// connection, and none leaves a trace in the context (its result is the registration's).
TEST_F(DeviceRrcConnect, ARepeatedM8IsDroppedAndNeverEndsTheConnection) {
    walk_m6();
    mac.clear();
    serve_rec(MAC_RRC_DEDICATED_CONFIG_RSP, mac_rrc_dedicated_config_rsp_t{OWN, 1, 0});
    clear();
    MeterRegisterResponse m8;
    fill_m8(m8, {{5, 3}, {6, 4}, {7, 5}});
    air(m8);
    // The first meter is in PDCP; the copy comes before any is added.
    ASSERT_EQ(pdcp.ids(), std::vector<uint16_t>{RRC_PDCP_METER_ADD_REQ});
    MwMsgBlock* first = pdcp.blocks[0];
    pdcp.blocks.clear();
    EXPECT_EQ(ctxt->m_M8_result, 0);
    m8.m_result = 1;  // a copy of another answer, which failed a meter
    air(m8);
    EXPECT_EQ(ctxt->m_M8_result, 0);
    EXPECT_TRUE(ddc.blocks.empty()) << "no confirmation before the meters are added";
    EXPECT_EQ(ctxt->m_state, RRC_IDLE);
    EXPECT_EQ(ctxt->m_num_of_reg_meter, 3);
    EXPECT_EQ(rrc->m_timer_Rel, nullptr);
    EXPECT_TRUE(pdcp.blocks.empty());
    pdcp.blocks.push_back(first);
    add_meters();
    EXPECT_EQ(added, (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(ctxt->m_state, RRC_CONNECTED);
    ASSERT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_EST_CNF});
    rrc_ddc_est_cnf_t cnf;
    memcpy(&cnf, ddc.blocks[0]->rd_ptr(), sizeof(cnf));
    EXPECT_EQ(cnf.result, 0);
    EXPECT_EQ(cnf.num_of_meter, 3);
    clear();
    // Connected, no meter awaited: a late copy, with meters or without, starts no release wait
    // and tells DDC nothing.
    air(m8);
    m8.FreeMeters();
    m8.m_numOfSuccMeter = 0;
    m8.m_numOfFailMeter = 1;
    m8.m_fail_meter[0].meterId = 10;
    air(m8);
    EXPECT_EQ(ctxt->m_M8_result, 0);
    EXPECT_EQ(rrc->m_timer_Rel, nullptr);
    EXPECT_TRUE(ddc.blocks.empty() && pdcp.blocks.empty() && mac.blocks.empty());
    walk(130000);
    EXPECT_EQ(rrc->m_ctxt, ctxt);
    EXPECT_EQ(ctxt->m_state, RRC_CONNECTED);
    EXPECT_TRUE(pdcp.blocks.empty() && ddc.blocks.empty());
}

// Whatever release wait ends a connected device's own context, DDC hears of it: it holds the
// device connected.
TEST_F(DeviceRrcConnect, EveryReleaseOfTheConnectedContextTellsDdc) {
    for (int proc : {0, 1, 7}) {  // none, a failed registration, a value nobody gives
        SCOPED_TRACE(proc);
        ctxt->m_state = RRC_CONNECTED;
        ctxt->m_conn_release_proc = static_cast<uint8_t>(proc) & 0x0F;
        serve_rec(MAC_RRC_RELEASE_RSP, mac_rrc_release_rsp_t{OWN, 1, 0});
        EXPECT_EQ(rrc->m_ctxt, nullptr);
        EXPECT_EQ(ddc.ids(), std::vector<uint16_t>{RRC_DDC_RELEASE_IND});
        clear();
        ctxt = own(OWN);
    }
}

}  // namespace

namespace {

// An M6 that answers another random access (a late one of an earlier attach) configures
// nothing; the one of this random access does.
TEST_F(DeviceRrcConnect, AnM6OfAnotherRandomAccessIsDropped) {
    out_of([&] { rrc->start_T300(); });
    RrcConnectionConfiguration late = m6;
    late.m_deviceConfig.m_return_rnti = 0x55;
    late.m_deviceConfig.m_crnti = 0x55;
    air(late, true);
    EXPECT_TRUE(rlc.blocks.empty() && ddc.blocks.empty());
    EXPECT_NE(rrc->m_timer_T300, nullptr);
    EXPECT_EQ(ctxt->m_rrcConnectionConfiguration, nullptr);
    EXPECT_EQ(ctxt->m_crnti, OWN);
    air(m6, true);
    EXPECT_EQ(rlc.ids(), std::vector<uint16_t>{RRC_RLC_CONFIG_REQ});
    EXPECT_EQ(rrc->m_timer_T300, nullptr);
}

}  // namespace
