// DDC between RRC and PDCP below and the applications above: registrations and
// deregistrations from RRC, uplink data and delivery reports from PDCP, against recording RRC
// and PDCP tasks and a test app and service application on the loopback.
#include <gtest/gtest.h>

#include <string.h>

#include "ddc_app.h"
#include "ddc_msg.h"
#include "ddc_pdcp.h"
#include "ddc_peer_msg.h"
#include "ddc_rrc.h"
#include "support/ddc_bytes.h"
#include "support/ddc_link_test.h"

namespace {

class DdcLowerTest : public DdcLinkTest {
protected:
    void SetUp() override {
        DdcLinkTest::SetUp();
        ASSERT_NE(ddc_->regSvcAppInfo(5, kLoopback, svc_.Port()), nullptr);
    }
    void RegInd(uint16_t rnti, uint32_t equip, uint8_t svc_type, uint8_t meters = 0,
                uint8_t tier = 1) {
        MwMsgBlock* m = MakeBlock(RRC_DDC_REG_IND, {}, 0, sizeof(rrc_ddc_reg_ind_t));
        auto* r = static_cast<rrc_ddc_reg_ind_t*>(m->GetParam());
        r->rnti = rnti;
        r->equip_id = equip;
        r->svc_type = svc_type;
        r->tier_depth = tier;
        r->num_of_meter = meters;
        for (int i = 0; i < DDC_MAX_METER; i++)
            r->eb_id[i] = static_cast<int8_t>(i + 3);
        ddc_->ProcessMblk(m);
    }
    void DeregInd(uint16_t rnti) {
        MwMsgBlock* m = MakeBlock(RRC_DDC_DEREG_IND, {}, 0, sizeof(rrc_ddc_dereg_ind_t));
        static_cast<rrc_ddc_dereg_ind_t*>(m->GetParam())->rnti = rnti;
        ddc_->ProcessMblk(m);
    }
    void Uplink(uint16_t rnti, const Bytes& sdu, uint8_t rb_id = 3) {
        MwMsgBlock* m = MakeBlock(PDCP_DDC_DATA_IND, sdu, 0, sizeof(pdcp_ddc_data_ind_t));
        auto* r = static_cast<pdcp_ddc_data_ind_t*>(m->GetParam());
        r->rnti = rnti;
        r->rb_id = rb_id;
        r->data_leng = static_cast<uint16_t>(sdu.size());
        ddc_->ProcessMblk(m);
    }
    // The SPS reception notices RRC was given, as (eb_id, sn) pairs.
    std::vector<std::pair<int, int>> SpsNotices() {
        std::vector<std::pair<int, int>> v;
        for (MwMsgBlock* m : rrc_.TakeAll()) {
            EXPECT_EQ(m->GetMsgID(), DDC_RRC_SPS_RX_NOTIFY);
            auto* n = static_cast<ddc_rrc_sps_rx_notify_t*>(m->GetParam());
            v.push_back({n->eb_id, n->sps_sn});
            m->Release();
        }
        return v;
    }

    UdpPeer svc_;
};

// The cases that name devices on the link, under each naming.
class DdcLowerNamingTest : public DdcNamed<DdcLowerTest> {};
DDC_NAMING_CASES(DdcLowerNamingTest);

TEST_P(DdcLowerNamingTest, RegistrationWhileAppIsNotConnectedReachesTheServicesOnly) {
    DdcOutputCapture out;
    RegInd(0x31, 0xE0000031, 1, 40);
    EXPECT_TRUE(out.Contains("rcv_rrc_ddc_reg_ind] GW APP is not connected")) << out.Text();
    // The meter lists hold 30.
    EXPECT_TRUE(out.Contains("num_of_meter=40 over 30, taken as 30")) << out.Text();
    EXPECT_EQ(ddc_->toup_meter_eb_id[29], 32);
    EXPECT_EQ(ddc_->GetRegRntiInfo(0x31)->num_of_meter, 30);
    Bytes p;
    EXPECT_EQ(svc_.RecvFrame(&p), GWAPP_REG_IND);
    EXPECT_EQ(ddc_get_u32(p.data()), Id(0x31, 0xE0000031));
    EXPECT_TRUE(app_.Quiet(50));
    EXPECT_NE(ddc_->T3450_timer, nullptr);
    EXPECT_EQ(ddc_->_svc_type, 1);
}

TEST_P(DdcLowerNamingTest, ConnectedRegistrationAndDeregistrationAnnounceToAppAndServices) {
    ddc_->is_gw_app_connected = 1;
    RegInd(0x31, 0xE0000031, 0);
    Bytes p;
    EXPECT_EQ(app_.RecvFrame(&p), GWAPP_REG_IND);
    EXPECT_EQ(svc_.RecvFrame(&p), GWAPP_REG_IND);
    // Not yet complete, but app and the service application were told: both hear its end, and
    // app's answer is awaited as for a completed one.
    DeregInd(0x31);
    ASSERT_NE(ddc_->GetDeregTrigRntiInfo(0x31), nullptr);
    EXPECT_EQ(app_.RecvFrame(&p), GWAPP_DEREG_IND);
    EXPECT_EQ(ddc_get_u32(p.data()), Id(0x31, 0xE0000031));
    EXPECT_EQ(svc_.RecvFrame(&p), GWAPP_DEREG_IND);
    EXPECT_EQ(ddc_get_u32(p.data()), Id(0x31, 0xE0000031));
    EXPECT_NE(ddc_->T3451_timer, nullptr);
    // A repeat of the deregistration announces nothing again.
    DeregInd(0x31);
    EXPECT_TRUE(app_.Quiet(50));
    EXPECT_TRUE(svc_.Quiet(10));
    // app's late completion of the registration completes nothing.
    EXPECT_EQ(ddc_->SetRegCplt_rnti_reg_info(0x31, __func__, __LINE__), 0);
    EXPECT_NE(ddc_->GetDeregTrigRntiInfo(0x31), nullptr);
    ddc_->RegNoneRntiRegInfo(0x31);
    ddc_->stop_T3451(__func__, __LINE__);

    RegInd(0x32, 0xE0000032, 0);
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_REG_IND);
    ASSERT_EQ(svc_.RecvFrame(&p), GWAPP_REG_IND);
    ASSERT_EQ(ddc_->SetRegCplt_rnti_reg_info(0x32, __func__, __LINE__), 0);
    DeregInd(0x32);
    EXPECT_EQ(ddc_->GetDeregTrigRntiInfo(0x32)->rnti, 0x32);
    EXPECT_EQ(app_.RecvFrame(&p), GWAPP_DEREG_IND);
    EXPECT_EQ(ddc_get_u32(p.data()), Id(0x32, 0xE0000032));
    EXPECT_EQ(svc_.RecvFrame(&p), GWAPP_DEREG_IND);
    EXPECT_EQ(ddc_get_u32(p.data()), Id(0x32, 0xE0000032));
    EXPECT_NE(ddc_->T3451_timer, nullptr);
    DdcOutputCapture out;
    DeregInd(0x77);
    EXPECT_TRUE(out.Contains("rcv_rrc_ddc_dereg_ind] r=0x77 not exist")) << out.Text();
}

// A registration app was never told of (no connection) ends without a word to app, but the
// service applications, told of it at its indication, hear its end.
TEST_P(DdcLowerNamingTest, UnannouncedRegistrationEndsToTheServiceApplicationsOnly) {
    ddc_->is_gw_app_connected = 0;
    RegInd(0x33, 0xE0000033, 0);
    Bytes p;
    ASSERT_EQ(svc_.RecvFrame(&p), GWAPP_REG_IND);
    DeregInd(0x33);
    EXPECT_EQ(ddc_->GetRntiInfo(0x33), nullptr);
    EXPECT_EQ(svc_.RecvFrame(&p), GWAPP_DEREG_IND);
    EXPECT_EQ(ddc_get_u32(p.data()), Id(0x33, 0xE0000033));
    EXPECT_TRUE(app_.Quiet(50));
    EXPECT_EQ(ddc_->T3451_timer, nullptr);
    // Told on one connection, the registration is new to app on the next (app emptied its
    // table at the set-up) until it is indicated again.
    ddc_->is_gw_app_connected = 1;
    RegInd(0x34, 0xE0000034, 0);
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_REG_IND);
    ASSERT_EQ(svc_.RecvFrame(&p), GWAPP_REG_IND);
    ddc_->ReregTrigRntiRegInfo();  // as a new set-up does
    DeregInd(0x34);
    EXPECT_EQ(ddc_->GetRntiInfo(0x34), nullptr);
    EXPECT_EQ(svc_.RecvFrame(&p), GWAPP_DEREG_IND);
    EXPECT_TRUE(app_.Quiet(50));
}

// A registration that takes the C-RNTI or the equipment id of another entry frees it; whoever
// was told of that entry hears its end before the new indication, unless the new indication
// names the same device id to it (it then replaces the entry itself). Nothing of the old entry
// is left in app's or the service application's table.
TEST_P(DdcLowerNamingTest, AnEntryFreedForANewRegistrationIsToldItsEnd) {
    const struct Case {
        const char* what;
        uint16_t old_rnti;
        uint32_t old_equip;
        bool complete, connected;  // app connected at the old registration
        bool connected_next;       // and at the new
        uint16_t rnti;
        uint32_t equip;
    } cases[] = {
        {"C-RNTI given to another device", 0x31, 0xE0000031, true, true, true, 0x31, 0xE0000051},
        {"equipment back under another C-RNTI", 0x32, 0xE0000032, true, true, true, 0x52,
         0xE0000032},
        {"C-RNTI taken before app answered", 0x33, 0xE0000033, false, true, true, 0x33, 0xE0000053},
        {"equipment back before app answered", 0x34, 0xE0000034, false, true, true, 0x54,
         0xE0000034},
        {"app not connected: the services only", 0x35, 0xE0000035, false, false, false, 0x35,
         0xE0000055},
        {"app connected since: never told of it", 0x37, 0xE0000037, false, false, true, 0x57,
         0xE0000037},
        {"the same device again", 0x36, 0xE0000036, true, true, true, 0x36, 0xE0000036},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ddc_->is_gw_app_connected = c.connected ? 1 : 0;
        RegInd(c.old_rnti, c.old_equip, 0);
        Bytes p;
        if (c.connected) {
            ASSERT_EQ(app_.RecvFrame(&p), GWAPP_REG_IND);
        }
        ASSERT_EQ(svc_.RecvFrame(&p), GWAPP_REG_IND);
        if (c.complete) {
            ASSERT_EQ(ddc_->SetRegCplt_rnti_reg_info(c.old_rnti, __func__, __LINE__), 0);
        }
        ddc_->is_gw_app_connected = c.connected_next ? 1 : 0;
        RegInd(c.rnti, c.equip, 0);
        const uint32_t old_id = Id(c.old_rnti, c.old_equip);
        const uint32_t new_id = Id(c.rnti, c.equip);
        for (UdpPeer* peer : {&app_, &svc_}) {
            if (peer == &app_ && !c.connected_next)
                continue;
            if (old_id != new_id && (peer != &app_ || c.connected)) {
                ASSERT_EQ(peer->RecvFrame(&p), GWAPP_DEREG_IND);
                EXPECT_EQ(ddc_get_u32(p.data()), old_id);
            }
            ASSERT_EQ(peer->RecvFrame(&p), GWAPP_REG_IND);
            EXPECT_EQ(ddc_get_u32(p.data()), new_id);
        }
        EXPECT_TRUE(app_.Quiet(20));
        EXPECT_TRUE(svc_.Quiet(5));
        EXPECT_EQ(InUseWithRnti(c.rnti), 1);
        EXPECT_EQ(InUseWithEquip(c.equip), 1);
        EXPECT_EQ(ddc_->GetRntiInfo(c.rnti)->state, REG_STATE__REG_TRIG);
        if (c.old_equip != c.equip) {
            EXPECT_EQ(InUseWithEquip(c.old_equip), 0);
        }
    }
}

// A service application names devices as the answer to its registration told it, whatever
// the master's set-up answer fixes later: the next device's registration, its information, its
// data both ways and its end reach it, and its requests are taken, in that naming. One that
// registers after the answer is told the master's naming, which app as the master keeps.
TEST_P(DdcLowerNamingTest, AServiceApplicationKeepsTheNamingItRegisteredWith) {
    const uint8_t told = GetParam();
    const uint8_t master = told == app_vorel_device_identifier__equip_id
                               ? app_vorel_device_identifier__vorel_id
                               : app_vorel_device_identifier__equip_id;
    const uint16_t rnti = 0x61;
    const uint32_t equip = 0xE0000061;
    auto id_in = [&](uint8_t naming) {
        return naming == app_vorel_device_identifier__equip_id ? equip : uint32_t{rnti};
    };
    UdpPeer early, late;
    Bytes p;
    From(early.Port(), GWAPP_SVC_REG_REQ, {6, 0, 0, 0});
    ASSERT_EQ(early.RecvFrame(&p), GWAPP_SVC_REG_RSP);
    EXPECT_EQ(p[2], told);
    ddc_->m_appInterface->sndCASetupReq("127.0.0.1", app_.Port());
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_CA_SETUP_REQ);
    From(app_.Port(), GWAPP_CA_SETUP_RSP, cat({{p[0], p[1], master, 0}, be32(0xA1)}));
    ASSERT_EQ(ddc_->is_gw_app_connected, 1);
    EXPECT_EQ(ddc_->device_identifier_type, master);
    From(late.Port(), GWAPP_SVC_REG_REQ, {7, 0, 0, 0});
    ASSERT_EQ(late.RecvFrame(&p), GWAPP_SVC_REG_RSP);
    EXPECT_EQ(p[2], master);
    // A repeated registration is answered in the naming the application holds.
    From(early.Port(), GWAPP_SVC_REG_REQ, {6, 0, 0, 0});
    ASSERT_EQ(early.RecvFrame(&p), GWAPP_SVC_REG_RSP);
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(p[2], told);

    const struct {
        UdpPeer* peer;
        uint8_t naming;
    } told_to[] = {{&app_, master}, {&svc_, told}, {&early, told}, {&late, master}};
    RegInd(rnti, equip, 0);
    for (const auto& t : told_to) {
        ASSERT_EQ(t.peer->RecvFrame(&p), GWAPP_REG_IND);
        EXPECT_EQ(ddc_get_u32(p.data()), id_in(t.naming));
    }
    From(app_.Port(), GWAPP_REG_RSP, cat({be32(id_in(master)), {0, 0, 0, 0}}));
    ASSERT_NE(ddc_->GetRegCpltRntiInfo(rnti), nullptr);

    // Asked in the master's naming the early application gets no answer; in its own it does.
    From(early.Port(), GWAPP_DEVICE_INFO_REQ, cat({{6, 0, 0, 0}, be32(id_in(master))}));
    EXPECT_TRUE(early.Quiet(50));
    From(early.Port(), GWAPP_DEVICE_INFO_REQ, cat({{6, 0, 0, 0}, be32(id_in(told))}));
    ASSERT_EQ(early.RecvFrame(&p), GWAPP_DEVICE_INFO_RSP);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(ddc_get_u32(p.data() + 4), id_in(told));
    EXPECT_EQ(ddc_get_u32(p.data() + 8), rnti);
    EXPECT_EQ(ddc_get_u32(p.data() + 12), equip);
    From(late.Port(), GWAPP_DEVICE_INFO_REQ, cat({{7, 0, 0, 0}, be32(id_in(master))}));
    ASSERT_EQ(late.RecvFrame(&p), GWAPP_DEVICE_INFO_RSP);
    EXPECT_EQ(ddc_get_u32(p.data() + 4), id_in(master));

    // Its data, both ways.
    From(early.Port(), GWAPP_SVC_DATA_REQ, cat({be32(id_in(told)), {0, 6}, be16(2), {1, 2}}));
    std::vector<MwMsgBlock*> down = pdcp_.TakeAll();
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0]->GetMsgID(), DDC_PDCP_DATA_REQ);
    ReleaseAll(down);
    Uplink(rnti, {0x04, 0x06, 1, 2, 3}, 1);
    ASSERT_EQ(early.RecvFrame(&p), GWAPP_DATA_IND);
    EXPECT_EQ(ddc_get_u32(p.data()), id_in(told));
    rrc_.Drain();

    DeregInd(rnti);
    for (const auto& t : told_to) {
        ASSERT_EQ(t.peer->RecvFrame(&p), GWAPP_DEREG_IND);
        EXPECT_EQ(ddc_get_u32(p.data()), id_in(t.naming));
    }
    ddc_->stop_T3451(__func__, __LINE__);
}

TEST_F(DdcLowerTest, MeterUplinkReachesAppRrcAndTheLossCount) {
    Register(0x41, 0xE0000041);
    const Bytes sdu0 = {0x0C, 0x00, 1, 9, 0, 0};   // bearer 3, sn 0, service 0
    const Bytes sdu2 = {0x0E, 0x00, 1, 10, 0, 0};  // bearer 3, sn 2
    Uplink(0x41, sdu0);
    Uplink(0x41, sdu2);
    Bytes p;
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_DATA_IND);
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_DATA_IND);
    vorel_data_ind_t d{};
    ASSERT_EQ(ddc_read_data_ind(p.data(), static_cast<uint32_t>(p.size()), &d), 0u);
    EXPECT_EQ(Bytes(d.data, d.data + d.data_leng), Bytes(sdu2.begin() + 2, sdu2.end()));
    const std::vector<std::pair<int, int>> want = {{3, 0}, {3, 2}};
    EXPECT_EQ(SpsNotices(), want);
    DdcEquipInfo* e = ddc_->EquipInfoOf(0x41);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->meter_loss_cnt[0], 1);
    EXPECT_EQ(e->meter_rx_cnt[0], 2u);
    EXPECT_EQ(ddc_->GetRegCpltRntiInfo(0x41)->data_ind_cnt, 2u);
    EXPECT_EQ(ddc_->m_pdcpInterface->rcv_pdu_cnt, 2u);
}

TEST_F(DdcLowerTest, UplinkOfAnIncompleteDeviceIsCountedButNotDelivered) {
    Register(0x42, 0xE0000042, false);
    DdcOutputCapture out;
    Uplink(0x42, {0x0E, 0x00, 1, 2}, 1);
    EXPECT_TRUE(out.Contains("sndDataInd] r=0x42 not exist")) << out.Text();
    EXPECT_TRUE(out.Contains("METER r=0x42 rbid=1 ebid=3 sn=2")) << out.Text();
    const std::vector<std::pair<int, int>> want = {{3, 2}};
    EXPECT_EQ(SpsNotices(), want);
    EXPECT_EQ(ddc_->EquipInfoOf(0x42)->meter_rx_ond_cnt[0], 1u);
    EXPECT_TRUE(app_.Quiet(50));
}

TEST_F(DdcLowerTest, ShortOrStrayUplinkIsDroppedBeforeItIsRead) {
    Register(0x43, 0xE0000043);
    struct Case {
        Bytes sdu;
        const char* line;
    };
    const Case cases[] = {
        {{}, "r=0x43 len=0: no DDC header, dropped"},
        {{0x04}, "r=0x43 len=1: no DDC header, dropped"},
        {{0x00, 0x00, 1}, "eb_id=0 (1~32)"},
        {{0x84, 0x00, 1}, "eb_id=33 (1~32)"},
        {{0x04, 0x09, 1, 2}, "r=0x43 svc_id=0x9 not exist"},
    };
    for (const Case& c : cases) {
        DdcOutputCapture out;
        Uplink(0x43, c.sdu, 1);
        EXPECT_TRUE(out.Contains(c.line)) << c.line << "\n" << out.Text();
    }
    EXPECT_TRUE(app_.Quiet(50));
    EXPECT_EQ(rrc_.Count(), 0u);
    // A one-byte payload on bearer 1 is delivered, but not counted by sequence index.
    Uplink(0x43, {0x04, 0x00, 0x77}, 1);
    Bytes p;
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_DATA_IND);
    EXPECT_EQ(ddc_get_u16(p.data() + 6), 1);
    EXPECT_EQ(rrc_.Count(), 0u);
    // Service 5's data goes to service 5.
    Uplink(0x43, {0x04, 0x05, 1, 2, 3}, 1);
    ASSERT_EQ(svc_.RecvFrame(&p), GWAPP_DATA_IND);
    EXPECT_EQ(ddc_get_u16(p.data() + 6), 3);
    EXPECT_TRUE(app_.Quiet(50));
}

TEST_P(DdcLowerNamingTest, DeliveryReportIsConfirmedToApp) {
    Register(0x44, 0xE0000044);
    MwMsgBlock* m = MakeBlock(PDCP_DDC_REPORT_CNF, {}, 0, sizeof(pdcp_ddc_report_cnf_t));
    auto* c = static_cast<pdcp_ddc_report_cnf_t*>(m->GetParam());
    c->rnti = 0x44;
    c->msg_type = 7;
    c->result = -1;
    c->svc_id = 5;
    ddc_->ProcessMblk(m);
    Bytes p;
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_DATA_CNF);
    vorel_data_cnf_t d{};
    ASSERT_EQ(ddc_read_data_cnf(p.data(), static_cast<uint32_t>(p.size()), &d), 0u);
    EXPECT_EQ(d.device_id, Id(0x44, 0xE0000044));
    EXPECT_EQ(d.seq_index, 7);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(ddc_->GetRegCpltRntiInfo(0x44)->data_cnf_cnt, 1u);
}

TEST_F(DdcLowerTest, RequestsToRrcCarryTheirRecords) {
    EXPECT_EQ(ddc_->m_rrcInterface->snd_ddc_rrc_release_req(0x51), 0);
    EXPECT_EQ(ddc_->m_rrcInterface->snd_ddc_rrc_reg_rsp(0x52), 0);
    EXPECT_EQ(ddc_->m_rrcInterface->snd_ddc_rrc_est_req(9, 1, 2), 0);
    std::vector<MwMsgBlock*> got = rrc_.TakeAll();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0]->GetMsgID(), DDC_RRC_RELEASE_REQ);
    EXPECT_EQ(static_cast<ddc_rrc_release_req_t*>(got[0]->GetParam())->rnti, 0x51);
    EXPECT_EQ(got[1]->GetMsgID(), DDC_RRC_REG_RSP);
    auto* est = static_cast<ddc_rrc_est_req_t*>(got[2]->GetParam());
    EXPECT_EQ(est->num_of_meter, 2);
    EXPECT_EQ(est->is_vorel_attach, attach_type__app);
    for (MwMsgBlock* b : got)
        b->Release();
    // RRC not in the build: logged and released.
    ddc_->SetPorts(DdcPorts());
    DdcOutputCapture out;
    EXPECT_EQ(ddc_->m_rrcInterface->snd_ddc_rrc_release_req(0x51), -1);
    EXPECT_TRUE(out.Contains("msgId=0x5404 no receiver, dropped")) << out.Text();
}

}  // namespace
