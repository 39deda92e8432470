// The device role as a relay among procedures that meet: the test plays the relay's lower layers
// (each request answered, every entity the role asks for booked until it gives it back), the
// gateway above it and the children below it, with the project's codec. A relay with a child
// loses its own link and both attach again; a seeded random walk repeats, delays and misplaces
// the gateway's answers and ends, once every timer has run out, with nothing left that the
// gateway does not know.
#include <gtest/gtest.h>
#include <string.h>

#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ddc_msg.h"
#include "device_rrc_fixture.h"
#include "mac_msg.h"
#include "pdcp_msg.h"
#include "rlc_msg.h"
#include "rrc_msg.h"

namespace {

constexpr uint32_t RELAY_EQUIP = 0x1234;
constexpr uint16_t FIRST_RNTI = 0x21;
constexpr uint16_t FIRST_TEMP_RNTI = 1002;

using Link = std::pair<int, int>;

// An air message of the gateway on its way to the relay.
struct Air {
    bool common;
    uint16_t rnti;
    uint8_t link;
    std::vector<uint8_t> bytes;
};

class DeviceRrcMeet : public DeviceRrcFixture {
protected:
    void SetUp() override {
        DeviceRrcFixture::SetUp();
        mib.m_cell_id = 0x64;
        mib.m_num_ch = 1;
        mib.m_service_mode = 0;
        mib.m_pre_init_target_pwr = 10;
        mib.m_pre_trans_max = 7;
        mib.m_tx_pwr = 20;
        mib.m_op_mode = 1;
        mib.m_max_tier_depth = 3;
    }
    void TearDown() override {
        // What a test left unanswered goes back before the fixture counts the blocks.
        clear();
        DeviceRrcFixture::TearDown();
    }

    template <typename T>
    void give(uint16_t id, const T& rec, const uint8_t* data = nullptr, int len = 0) {
        MwMsgBlock* mblk = rrc_test_block(id, &rec, sizeof(rec), data, len);
        out_of([&] { rrc->ProcessMblk(mblk); });
    }
    void give_link(uint16_t id, uint16_t rnti, uint8_t link, uint8_t result = 0) {
        struct {
            uint16_t rnti;
            uint8_t link;
            uint8_t result;
        } r{rnti, link, result};
        give(id, r);
    }
    void give_lc(uint16_t id, uint16_t rnti, uint8_t link, uint8_t lc) {
        rlc_rrc_config_rsp_t r{rnti, link, lc, 0};
        give(id, r);
    }
    template <typename M>
    static std::vector<uint8_t> encode(M& msg) {
        std::vector<uint8_t> data(1024, 0);
        const int bits = rrc_encode_pdu(msg, data.data(), data.size());
        EXPECT_GT(bits, 0);
        data.resize(static_cast<size_t>(rrc_pdu_length(bits > 0 ? bits : 8)));
        return data;
    }
    void deliver(const Air& a) {
        if (a.common) {
            rlc_rrc_pdu_ind_t ind{a.rnti, a.link, 1, static_cast<uint16_t>(a.bytes.size()), 0};
            give(RLC_RRC_PDU_IND, ind, a.bytes.data(), static_cast<int>(a.bytes.size()));
        } else {
            pdcp_rrc_pdu_ind_t ind{a.rnti, a.link, 1, static_cast<uint32_t>(a.bytes.size())};
            give(PDCP_RRC_PDU_IND, ind, a.bytes.data(), static_cast<int>(a.bytes.size()));
        }
    }
    // The gateway sends: at once when it answers by itself, else kept for the test to hand on.
    void gateway_sends(Air a) {
        sent_by_gw.push_back(a);
        gw_out.push_back(std::move(a));
    }

    // ---- the DDC request ----
    void est_req(uint8_t meters = 1) {
        if (rrc->m_ctxt == nullptr)
            ++attaches;
        ddc_rrc_est_req_t req = {RELAY_EQUIP, 0, meters, 0, 0};
        give(DDC_RRC_EST_REQ, req);
    }
    // ---- a child below the relay ----
    void child_m5(uint32_t equip) {
        const uint16_t tcrnti = next_temp++;
        mac_rnti.insert(tcrnti);  // the relay's MAC holds the child's random access
        RrcConnectionReq m5;
        m5.u.m_crnti = tcrnti;
        m5.m_equipmentId = equip;
        const std::vector<uint8_t> b = encode(m5);
        rlc_rrc_pdu_ind_t ind{tcrnti, 0, 1, static_cast<uint16_t>(b.size()), 0};
        give(RLC_RRC_PDU_IND, ind, b.data(), static_cast<int>(b.size()));
    }
    void child_m7(uint16_t cr) {
        RrcConnectionConfigurationComplete m7;
        m7.m_rnti = cr;
        m7.m_numOfMeter = 0;
        const std::vector<uint8_t> b = encode(m7);
        pdcp_rrc_pdu_ind_t ind{cr, 0, 1, static_cast<uint32_t>(b.size())};
        give(PDCP_RRC_PDU_IND, ind, b.data(), static_cast<int>(b.size()));
    }

    // ---- the gateway ----
    RrcConnectionConfiguration m6_for(uint32_t equip, uint16_t ret, uint16_t cr, uint8_t tier) {
        RrcConnectionConfiguration m6;
        m6.m_equipmentId = equip;
        m6.m_deviceConfig.m_return_rnti = ret;
        m6.m_deviceConfig.m_crnti = cr;
        m6.m_deviceConfig.m_tier_depth = tier;
        m6.m_deviceConfig.m_sps_period = 7;
        m6.m_deviceConfig.m_num_of_relay_device = 2;
        m6.m_radioResourceConfigDedicated.timerConstant.t302 = 7;
        // The device data bearer on logical channel 3.
        m6.m_radioResourceConfigDedicated.m.drb_ToAddModListPresent = 1;
        m6.m_radioResourceConfigDedicated.drb_ToAddModList.n = 1;
        m6.m_radioResourceConfigDedicated.drb_ToAddModList.elem[0].drb_Identity = 2;
        m6.m_radioResourceConfigDedicated.drb_ToAddModList.elem[0].eps_BearerIdentity = 2;
        m6.m_radioResourceConfigDedicated.drb_ToAddModList.elem[0].logicalChannelIdentity = 3;
        m6.m_radioResourceConfigDedicated.drb_ToAddModList.elem[0].m.logicalChannelIdentityPresent =
            1;
        m6.m_radioResourceConfigDedicated.drb_ToAddModList.elem[0].m.eps_BearerIdentityPresent = 1;
        if (tier > 0) {
            auto& rr = m6.m_radioResourceConfigDedicated;
            rr.m.relay_SchedulingRequest_ConfigList_Present = 1;
            rr.relay_SchedulingRequest_ConfigList.n = 1;
            rr.relay_SchedulingRequest_ConfigList.elem[0].dev_rnti = cr;
        }
        return m6;
    }
    void gateway_hears(uint16_t rnti, uint8_t link, const uint8_t* data, size_t len,
                       uint16_t report) {
        if (len == 0)
            return;
        switch (report) {
            case 0x402: {  // the relay's M7: its meters granted in M8
                RrcConnectionConfigurationComplete m7;
                if (rrc_decode_pdu(m7, data, len) < 0)
                    return;
                MeterRegisterResponse m8;
                m8.m_end_dev_rnti = m7.m_rnti;
                m8.m_numOfSuccMeter = m7.m_numOfMeter;
                for (int i = 0; i < m7.m_numOfMeter && i < 4; ++i) {
                    auto* pm = new PowerMeterInfo();
                    pm->meterId = m7.m_meter[i].meterId;
                    pm->lcId = static_cast<uint8_t>(5 + i);
                    pm->ebId = static_cast<uint8_t>(3 + i);
                    pm->rbId = static_cast<uint8_t>(3 + i);
                    pm->numOfTier = 1;
                    pm->tier_sps_rsc[0] = new LinkRscInfo();
                    pm->tier_sps_rsc[0]->dev_rnti = m7.m_rnti;
                    pm->tier_sps_rsc[0]->numOfSlotGroup = 1;
                    pm->tier_sps_rsc[0]->resourceBlock[0] = {static_cast<uint16_t>(5 + i), 0x21, 1};
                    m8.m_powerMeter[i] = pm;
                }
                gateway_sends({false, rnti, 1, encode(m8)});
                return;
            }
            case 0x40E: {  // a child's M5 relayed: the gateway gives it a C-RNTI
                RrcConnectionReq m5(RRC_MSG_TYPE_RELAY_CONN_REQ);
                if (rrc_decode_pdu(m5, data, len) < 0 || link != 1)
                    return;
                const uint16_t cr = next_rnti++;
                gw_children.insert(cr);
                RrcConnectionConfiguration m6 = m6_for(m5.m_equipmentId, rnti, cr, 1);
                gateway_sends({false, rnti, 1, encode(m6)});
                return;
            }
            default:
                return;
        }
    }

    // ---- the relay's lower layers ----
    // Answers one request of the role; false when none waits.
    bool step() {
        RecordingTask* q = !mac.blocks.empty()    ? &mac
                           : !rlc.blocks.empty()  ? &rlc
                           : !pdcp.blocks.empty() ? &pdcp
                           : !ddc.blocks.empty()  ? &ddc
                                                  : nullptr;
        if (q == nullptr)
            return false;
        MwMsgBlock* b = q->blocks.front();
        q->blocks.erase(q->blocks.begin());
        respond(b);
        b->Release();
        return true;
    }
    void respond(MwMsgBlock* b) {
        const uint16_t id = b->GetMsgID();
        const uint8_t* p = static_cast<const uint8_t*>(b->GetParam());
        uint16_t rnti = 0;
        uint8_t link = 0;
        if (p != nullptr) {
            memcpy(&rnti, p, sizeof(rnti));
            link = p[2];
        }
        if ((id >> 8) == 0x45) {  // to DDC
            if (id == RRC_DDC_EST_CNF) {
                rrc_ddc_est_cnf_t c;
                memcpy(&c, b->rd_ptr(), sizeof(c));
                (c.result == 0 ? est_ok : est_fail)++;
            } else if (id == RRC_DDC_RELEASE_IND || id == RRC_DDC_STOP_IND) {
                ++ended;
            } else if (id == RRC_DDC_END_DEVICE_IND) {
                ++end_device_ind;
            }
            return;
        }
        switch (id) {
            case RRC_MAC_SYNC_REQ: {
                if (static_cast<const rrc_mac_sync_req_t*>(b->GetParam())->type == 1) {
                    mac_rrc_rsync_cnf_t cnf = {};
                    cnf.result = 1;
                    const uint8_t rmib = 0x25;
                    return give(MAC_RRC_RSYNC_CNF, cnf, &rmib, 1);
                }
                const std::vector<uint8_t> m = encode(mib);
                mac_rrc_sync_cnf_t cnf = {};
                return give(MAC_RRC_SYNC_CNF, cnf, m.data(), static_cast<int>(m.size()));
            }
            case RRC_MAC_COMMON_CONFIG_REQ: {
                mac_rrc_common_config_rsp_t rsp = {};
                return give(MAC_RRC_COMMON_CONFIG_RSP, rsp);
            }
            case RRC_MAC_RA_REQ: {
                const uint16_t r = next_rnti++;
                mac_rnti.insert(r);
                mac_rrc_rach_cnf_t cnf = {0, 1, 0, 20, r, {0, 0}};
                return give(MAC_RRC_RACH_CNF, cnf);
            }
            case RRC_MAC_PDU_REQ: {  // the relay's M5: the gateway answers with its M6
                RrcConnectionReq m5;
                if (rrc_decode_pdu(m5, b->rd_ptr(), static_cast<size_t>(b->Length())) < 0)
                    return;
                gw_own = rnti;
                gw_children.clear();
                RrcConnectionConfiguration m6 = m6_for(m5.m_equipmentId, rnti, rnti, 0);
                return gateway_sends({true, rnti, 1, encode(m6)});
            }
            case RRC_MAC_DEDICATED_CONFIG_REQ:
                mac_ent.insert({rnti, link});
                return give_link(MAC_RRC_DEDICATED_CONFIG_RSP, rnti, link);
            case RRC_MAC_RELEASE_REQ:
                mac_ent.erase({rnti, link});
                mac_rnti.erase(rnti);
                return give_link(MAC_RRC_RELEASE_RSP, rnti, link);
            case RRC_MAC_SUSPEND_REQ:
                return give_link(MAC_RRC_SUSPEND_RSP, rnti, link);
            case RRC_MAC_RESUME_REQ:
                return give_link(MAC_RRC_RESUME_RSP, rnti, link);
            case RRC_MAC_REESTABLISH_REQ:
                reest_asked.push_back(rnti);  // the test answers it, or lets T301 run out
                return;
            case RRC_MAC_RELAY_MASTER_REQ:
                return give_link(MAC_RRC_RELAY_MASTER_RSP, rnti, link);
            case RRC_RLC_CONFIG_REQ:
                rlc_ent.insert({rnti, link});
                return give_lc(RLC_RRC_CONFIG_RSP, rnti, link, p[3]);
            case RRC_RLC_RNTI_RELEASE_REQ:
                rlc_ent.erase({rnti, link});
                return give_link(RLC_RRC_RNTI_RELEASE_RSP, rnti, link);
            case RRC_PDCP_CONFIG_REQ:
                pdcp_ent.insert({rnti, link});
                return give_lc(PDCP_RRC_CONFIG_RSP, rnti, link,
                               static_cast<const rrc_pdcp_config_req_t*>(b->GetParam())->lc_id);
            case RRC_PDCP_RNTI_RELEASE_REQ:
                pdcp_ent.erase({rnti, link});
                return give_link(PDCP_RRC_RNTI_RELEASE_RSP, rnti, link);
            case RRC_PDCP_METER_ADD_REQ:
                return give_lc(PDCP_RRC_METER_ADD_RSP, rnti, link,
                               static_cast<const rrc_pdcp_meter_add_req_t*>(b->GetParam())->lc_id);
            case RRC_RLC_METER_ADD_REQ: {
                rlc_rrc_meter_rsp_t r{rnti, link, p[3], 0, {}};
                return give(RLC_RRC_METER_ADD_RSP, r);
            }
            case RRC_RLC_PARAM_REQ: {
                rlc_rrc_param_rsp_t r{rnti, 0, 0};
                return give(RLC_RRC_PARAM_RSP, r);
            }
            case RRC_RLC_PDU_REQ: {  // a child's M6 down the common channel: the child answers
                const auto* r = static_cast<const rrc_rlc_pdu_req_t*>(b->GetParam());
                child_waits_m7.push_back(r->rnti);
                return;
            }
            case RRC_PDCP_PDU_REQ: {
                const auto* r = static_cast<const rrc_pdcp_pdu_req_t*>(b->GetParam());
                const uint16_t report = r->report_msg_type;
                const std::vector<uint8_t> bytes(b->rd_ptr(), b->rd_ptr() + r->data_leng);
                // RLC confirms the delivery, then the far side answers.
                rlc_rrc_report_cnf_t cnf{r->rnti, r->link, 1, static_cast<uint8_t>(report & 0xFF),
                                         0,       {}};
                const uint16_t cr = r->rnti;
                const uint8_t l = r->link;
                give(RLC_RRC_REPORT_CNF, cnf);
                if (l == 1)
                    gateway_hears(cr, l, bytes.data(), bytes.size(), report);
                return;
            }
            default:
                break;
        }
        static const uint16_t link_pairs[][2] = {
            {RRC_PDCP_METER_INFO_REQ, PDCP_RRC_METER_INFO_RSP},
            {RRC_RLC_METER_INFO_REQ, RLC_RRC_METER_INFO_RSP},
            {RRC_PDCP_SUSPEND_REQ, PDCP_RRC_SUSPEND_RSP},
            {RRC_RLC_SUSPEND_REQ, RLC_RRC_SUSPEND_RSP},
            {RRC_PDCP_REESTABLISH_REQ, PDCP_RRC_REESTABLISH_RSP},
            {RRC_RLC_REESTABLISH_REQ, RLC_RRC_REESTABLISH_RSP},
            {RRC_PDCP_RESUME_REQ, PDCP_RRC_RESUME_RSP},
            {RRC_RLC_RESUME_REQ, RLC_RRC_RESUME_RSP},
        };
        for (const auto& pair : link_pairs)
            if (pair[0] == id)
                return give_link(pair[1], rnti, link);
    }
    // The MAC's direct calls: a child's random access moves to its C-RNTI, or a context is made.
    void take_mac_calls() {
        for (; mac_seen < mac_calls.calls.size(); ++mac_seen) {
            const auto& c = mac_calls.calls[mac_seen];
            if (std::get<0>(c) == 'u') {
                mac_rnti.erase(std::get<1>(c));
                mac_rnti.insert(std::get<2>(c));
            } else {
                mac_rnti.insert(std::get<2>(c));
            }
        }
    }
    // Everything the role asked answered, until it asks nothing more.
    void settle() {
        for (int guard = 0; guard < 100000; ++guard) {
            bool any = false;
            out_of([&] {
                while (rrc->Service() == 0)
                    any = true;
            });
            take_mac_calls();
            while (step()) {
                any = true;
                take_mac_calls();
            }
            if (auto_air) {
                while (!gw_out.empty()) {
                    const Air a = gw_out.front();
                    gw_out.pop_front();
                    deliver(a);
                    any = true;
                }
                while (!child_waits_m7.empty()) {
                    const uint16_t cr = child_waits_m7.front();
                    child_waits_m7.pop_front();
                    child_m7(cr);
                    any = true;
                }
            }
            if (!any)
                return;
        }
        ADD_FAILURE() << "the role never went quiet";
    }
    // Time walked in steps of a second, everything answered after each.
    void pass(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 1000) {
            fire(1000);
            settle();
        }
    }
    // The relay's own link fails (a scheduling-request failure); the MAC's re-establishment is
    // never answered.
    void own_link_fails() {
        mac_rrc_report_ind_t ind = {rrc->m_ctxt->m_crnti, 1, Sr_Failure};
        give(MAC_RRC_REPORT_IND, ind);
        settle();
    }

    // ---- what must hold once all is quiet ----
    // Every context is one the gateway knows, every entity the role asked for belongs to a
    // context it lists, and every attach DDC asked for was answered.
    void expect_all_known(const std::string& where) {
        std::set<Link> live;
        std::set<int> live_rnti;
        if (rrc->m_ctxt != nullptr) {
            EXPECT_EQ(rrc->m_ctxt->m_crnti, gw_own) << where;
            EXPECT_EQ(rrc->m_ctxt->m_state, RRC_CONNECTED) << where;
            live.insert({rrc->m_ctxt->m_crnti, 1});
            live_rnti.insert(rrc->m_ctxt->m_crnti);
        }
        size_t listed = 0;
        for (RrcContext* c = rrc->m_rrcQueue.first(); c != nullptr;
             c = MwQueue<RrcContext>::next_of(c)) {
            ++listed;
            EXPECT_NE(rrc->m_ctxt, nullptr) << where << ": child 0x" << std::hex << c->m_crnti
                                            << " listed without its relay's own link";
            EXPECT_EQ(gw_children.count(c->m_crnti), 1u)
                << where << ": child 0x" << std::hex << c->m_crnti << " unknown to the gateway";
            EXPECT_EQ(c->m_state, RRC_CONNECTED) << where;
            live.insert({c->m_crnti, c->m_link});
            live_rnti.insert(c->m_crnti);
        }
        EXPECT_EQ(rrc->m_tcrntiQueue.count(), 0u) << where;
        for (const std::set<Link>* ent : {&pdcp_ent, &rlc_ent, &mac_ent})
            for (const Link& l : *ent)
                EXPECT_EQ(live.count(l), 1u) << where << ": entity 0x" << std::hex << l.first << "/"
                                             << l.second << " not given back";
        for (int r : mac_rnti)
            EXPECT_EQ(live_rnti.count(r), 1u)
                << where << ": MAC context 0x" << std::hex << r << " not given back";
        // One answer per attach: a failure, or a success that a release indication ends unless
        // the connection still stands.
        EXPECT_EQ(est_ok + est_fail, attaches) << where;
        EXPECT_EQ(est_ok, ended + (rrc->m_ctxt != nullptr ? 1 : 0)) << where;
        (void)listed;
    }

    RrcMasterInformationBlock mib;
    bool auto_air = true;
    std::deque<Air> gw_out;
    std::vector<Air> sent_by_gw;
    std::deque<uint16_t> child_waits_m7;
    std::vector<uint16_t> reest_asked;
    std::set<Link> pdcp_ent, rlc_ent, mac_ent;
    std::set<int> mac_rnti;
    std::set<int> gw_children;
    int gw_own = -1;
    uint16_t next_rnti = FIRST_RNTI;
    uint16_t next_temp = FIRST_TEMP_RNTI;
    size_t mac_seen = 0;
    int attaches = 0, est_ok = 0, est_fail = 0, ended = 0, end_device_ind = 0;
};

TEST_F(DeviceRrcMeet, ARelayWithAChildLosesItsOwnLinkAndBothAttachAgain) {
    est_req();
    settle();
    ASSERT_NE(rrc->m_ctxt, nullptr);
    ASSERT_EQ(rrc->m_ctxt->m_state, RRC_CONNECTED);
    EXPECT_EQ(est_ok, 1);
    child_m5(0x5555);
    settle();
    ASSERT_EQ(rrc->m_rrcQueue.count(), 2u);
    EXPECT_EQ(end_device_ind, 1);
    expect_all_known("child attached");

    // The relay's own link fails and its re-establishment runs out: the child goes with it.
    own_link_fails();
    ASSERT_EQ(reest_asked.size(), 1u);
    pass(rrc->m_T301_timeout + 1000);
    EXPECT_EQ(rrc->m_ctxt, nullptr);
    EXPECT_EQ(rrc->m_rrcQueue.count(), 0u);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(pdcp_ent.empty() && rlc_ent.empty() && mac_ent.empty()) << pdcp_ent.size();
    EXPECT_TRUE(mac_rnti.empty()) << mac_rnti.size();

    // Both attach again; the child limit holds no ghost.
    est_req();
    settle();
    ASSERT_NE(rrc->m_ctxt, nullptr);
    EXPECT_EQ(rrc->m_ctxt->m_state, RRC_CONNECTED);
    for (uint32_t equip : {0x5555u, 0x6666u})
        child_m5(equip);
    settle();
    EXPECT_EQ(rrc->m_rrcQueue.count(), 4u);
    EXPECT_EQ(end_device_ind, 3);
    pass(400000);
    expect_all_known("after the second attach");
}

// A few hundred steps of a relay, its children and the gateway, the gateway's answers kept back,
// repeated, late or sent up a child's link; once every timer has run out nothing is left that
// the gateway does not know, every attach is answered and every entity given back.
TEST_F(DeviceRrcMeet, SeededRandomWalkOfRelayChildrenAndTheGateway) {
    for (uint32_t seed : {76u, 7601u, 7602u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto pick = [&](uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t>(rng() % n); };
        auto_air = false;
        uint32_t equip = 0x7000;
        for (int stepno = 0; stepno < 300; ++stepno) {
            switch (pick(12)) {
                case 0:
                    est_req(static_cast<uint8_t>(pick(3)));
                    break;
                case 1:
                    if (rrc->m_ctxt != nullptr && rrc->m_ctxt->m_state == RRC_CONNECTED)
                        child_m5(++equip);
                    break;
                case 2:
                case 3:
                    if (!gw_out.empty()) {
                        const Air a = gw_out.front();
                        gw_out.pop_front();
                        deliver(a);
                    }
                    break;
                case 4:  // a repeat of something the gateway sent before, perhaps long ago
                    if (!sent_by_gw.empty())
                        deliver(sent_by_gw[pick(static_cast<uint32_t>(sent_by_gw.size()))]);
                    break;
                case 5: {  // the gateway's message coming up a child's link instead
                    if (sent_by_gw.empty())
                        break;
                    Air a = sent_by_gw[pick(static_cast<uint32_t>(sent_by_gw.size()))];
                    RrcContext* c = rrc->m_rrcQueue.first();
                    a.rnti = c != nullptr ? c->m_crnti : static_cast<uint16_t>(0x30);
                    a.link = 0;
                    deliver(a);
                    break;
                }
                case 6:
                    if (!gw_out.empty())
                        gw_out.pop_front();  // lost on the air
                    break;
                case 7:
                    if (!child_waits_m7.empty()) {
                        const uint16_t cr = child_waits_m7.front();
                        if (pick(3) != 0)
                            child_waits_m7.pop_front();
                        child_m7(cr);
                    }
                    break;
                case 8:
                    if (rrc->m_ctxt != nullptr && rrc->m_ctxt->m_state == RRC_CONNECTED &&
                        pick(3) == 0) {
                        mac_rrc_report_ind_t ind = {rrc->m_ctxt->m_crnti, 1, Sr_Failure};
                        give(MAC_RRC_REPORT_IND, ind);
                    }
                    break;
                case 9: {  // the MAC answers a re-establishment, on time or late
                    if (reest_asked.empty())
                        break;
                    const uint16_t r = reest_asked[pick(static_cast<uint32_t>(reest_asked.size()))];
                    mac_rrc_reestablish_cnf_t cnf = {r, 1, static_cast<uint8_t>(pick(3))};
                    give(MAC_RRC_REESTABLISH_CNF, cnf);
                    break;
                }
                case 10: {  // the gateway releases the relay, or a child
                    if (gw_own < 0 || pick(4) != 0)
                        break;
                    if (!gw_children.empty() && pick(2) == 0) {
                        auto it = gw_children.begin();
                        std::advance(it, pick(static_cast<uint32_t>(gw_children.size())));
                        RrcDeviceReleaseCommand cmd;
                        cmd.m_relay_crnti = static_cast<uint16_t>(gw_own);
                        cmd.m_child_crnti = static_cast<uint16_t>(*it);
                        gateway_sends({false, static_cast<uint16_t>(gw_own), 1, encode(cmd)});
                    } else {
                        RrcConnectionRelease rel;
                        rel.m_cause = static_cast<uint8_t>(1 + pick(2));
                        gateway_sends({false, static_cast<uint16_t>(gw_own), 1, encode(rel)});
                    }
                    break;
                }
                default:
                    fire(500 + pick(20000));
                    break;
            }
            settle();
        }
        // All quiet: what the gateway still sends arrives, then every timer runs out.
        auto_air = true;
        settle();
        pass(600000);
        expect_all_known("after the walk");
        // The next seed starts from a device that DDC asks nothing of.
        if (rrc->m_ctxt != nullptr) {
            out_of([&] { rrc->proc_rrc_pdcp_rnti_release_req_all(); });
            settle();
        }
        expect_all_known("released");
        gw_out.clear();
        sent_by_gw.clear();
        child_waits_m7.clear();
        reest_asked.clear();
        gw_children.clear();
        gw_own = -1;
    }
}

}  // namespace
