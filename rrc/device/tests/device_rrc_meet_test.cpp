// The device role as a relay among procedures that meet: the test plays the relay's lower layers
// (each request answered, at once or late, every entity the role asks for booked until it gives
// it back), the gateway above it (its children, their C-RNTIs given again once released, the
// carriers it lends) and the children below it, with the project's codec. A relay with a child
// loses its own link and both attach again; a seeded random walk repeats, delays and misplaces
// the gateway's answers, releases children and sends stale meter register responses, and ends,
// once every timer has run out, with nothing left that the gateway does not know, no timer
// running, no carrier or request held and one end indication per child.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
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
constexpr uint16_t LAST_TEMP_RNTI = 1023;
// The gateway gives children the lowest of these C-RNTIs it does not hold.
constexpr uint16_t FIRST_CHILD_RNTI = 0x300;
constexpr uint16_t LAST_CHILD_RNTI = 0x3FF;

using Link = std::pair<int, int>;

// A child as the gateway knows it.
struct Kid {
    uint32_t equip;
    uint8_t meters;           // it registers in its M7
    bool connected;           // the gateway heard its M7
    bool released;            // its release command is on its way to the relay
    std::vector<uint8_t> m8;  // the M8 the gateway sent it
    std::vector<uint8_t> m6;  // the M6 the gateway sent it
};

// A carrier the gateway lent the relay for a child.
struct Lent {
    int target;
    int car;
    uint32_t start;  // frame it was lent at, counted from the walk's start
    uint32_t num;    // frames it lasts
    bool out;        // its command left the gateway (arrived, or lost on the air)
};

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
        // Two carriers to lend, two requests to keep.
        mib.m_num_ch = 2;
        rrc->m_devDB.m_num_ch = 2;
        mib.m_service_mode = 0;
        mib.m_pre_init_target_pwr = 10;
        mib.m_pre_trans_max = 7;
        mib.m_tx_pwr = 20;
        mib.m_op_mode = 1;
        mib.m_max_tier_depth = 3;
        timer_base = MwTimer::Instance()->GetEntryCount();
    }
    void TearDown() override {
        // What a test left unanswered goes back before the fixture counts the blocks.
        for (MwMsgBlock* b : held)
            b->Release();
        held.clear();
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
    void give_lc(uint16_t id, uint16_t rnti, uint8_t link, uint8_t lc, uint8_t result = 0) {
        rlc_rrc_config_rsp_t r{rnti, link, lc, result};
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
    // A carrier command of the gateway leaves it.
    void command_out(const Air& a) {
        RelayLinkRscCmd c;
        if (!a.bytes.empty() && a.bytes[0] == RRC_MSG_TYPE__RELAY_LINK_RSC_CMD &&
            rrc_decode_pdu(c, a.bytes.data(), a.bytes.size()) > 0) {
            const auto l = lent.find(c.m_alloc_seq);
            if (l != lent.end())
                l->second.out = true;
        }
    }
    void deliver(const Air& a) {
        command_out(a);
        // The release command of a child reaches the relay down its own link: the gateway is
        // done with the child and may give its C-RNTI again at once.
        RrcDeviceReleaseCommand cmd;
        if (!a.common && a.link == 1 && static_cast<int>(a.rnti) == gw_own && !a.bytes.empty() &&
            a.bytes[0] == RRC_MSG_TYPE_DEV_RELEASE_COMMAND &&
            rrc_decode_pdu(cmd, a.bytes.data(), a.bytes.size()) > 0) {
            const auto k = gw_kids.find(cmd.m_child_crnti);
            if (k != gw_kids.end() && k->second.released) {
                gw_kids.erase(k);
                // Its carriers go back with it.
                for (auto l = lent.begin(); l != lent.end();)
                    l = l->second.target == cmd.m_child_crnti ? lent.erase(l) : std::next(l);
            }
        }
        // An M8 for a relay that is connected and awaits no meter is dropped: it changes nothing.
        RrcContext* own = rrc->m_ctxt;
        MeterRegisterResponse m8;
        const bool dropped = !a.common && a.link == 1 && own != nullptr &&
                             own->m_state == RRC_CONNECTED && own->m_num_of_reg_meter == 0 &&
                             a.rnti == own->m_crnti && !a.bytes.empty() &&
                             a.bytes[0] == RRC_MSG_TYPE_METER_REGISTER_RSP &&
                             rrc_decode_pdu(m8, a.bytes.data(), a.bytes.size()) > 0 &&
                             m8.m_end_dev_rnti == own->m_crnti;
        m8.FreeMeters();
        const auto before = dropped ? own_trace() : std::vector<long>();
        const size_t q0 = rrc->m_rrcQueue.count();
        const bool releasing = own != nullptr && own->m_release_state != _rrc_no_releasing;
        // A message only a parent sends, coming up a child's link, acts on nothing.
        const bool off_parent =
            !a.common && a.link == 0 && !a.bytes.empty() && parent_only(a.bytes[0]);
        const size_t asked = mac.blocks.size() + rlc.blocks.size() + pdcp.blocks.size() +
                             ddc.blocks.size() + rrc->m_rrcQueue.count();
        const bool own_link = !a.common && a.link == 1 && own != nullptr &&
                              own->m_state == RRC_CONNECTED && !releasing &&
                              a.rnti == own->m_crnti && !a.bytes.empty();
        // A child's M6 the connected relay takes while the child's record waits: the child is
        // to be made (at once, or once the contexts it replaces are gone).
        RrcConnectionConfiguration m6;
        if (own_link && a.bytes[0] == RRC_MSG_TYPE_CONN_CONFIGURATION &&
            rrc_decode_pdu(m6, a.bytes.data(), a.bytes.size()) > 0 &&
            m6.m_deviceConfig.m_crnti != own->m_crnti && m6.m_equipmentId != own->m_equipmentId &&
            record_of(m6.m_equipmentId) != nullptr)
            to_make[m6.m_deviceConfig.m_crnti] = {m6.m_equipmentId, own_gen};
        // A carrier the gateway lends for a child the connected relay lists.
        RelayLinkRscCmd cmd_rlr;
        const bool lends = own_link && a.bytes[0] == RRC_MSG_TYPE__RELAY_LINK_RSC_CMD &&
                           rrc_decode_pdu(cmd_rlr, a.bytes.data(), a.bytes.size()) > 0 &&
                           lent.count(cmd_rlr.m_alloc_seq) != 0;
        const size_t mac_before = mac.blocks.size();
        const bool held_pre = lends && relay_holds(cmd_rlr.m_target_rnti, cmd_rlr.m_alloc_seq);
        deliver_now(a);
        if (lends) {
            const RrcContext* t =
                rrc->GetRrcContext(cmd_rlr.m_target_rnti, 0, 0, __func__, __LINE__);
            const bool child =
                t != nullptr && t != rrc->m_ctxt && t->m_release_state == _rrc_no_releasing;
            const bool held = relay_holds(cmd_rlr.m_target_rnti, cmd_rlr.m_alloc_seq);
            bool told_mac = false;
            for (size_t i = mac_before; i < mac.blocks.size(); ++i)
                told_mac |= mac.blocks[i]->GetMsgID() == RRC_MAC_RLR_SET_REQ &&
                            mac.rec<rrc_mac_rlr_set_req_t>(i).target_rnti == cmd_rlr.m_target_rnti;
            // The MAC uses a carrier the relay records, and one it takes it is told of.
            EXPECT_EQ(told_mac, held && !held_pre)
                << "carrier seq " << cmd_rlr.m_alloc_seq << " for 0x" << std::hex
                << cmd_rlr.m_target_rnti << " recorded=" << held << " told to the MAC=" << told_mac;
            // A child the relay lists whose carrier is free takes it.
            const RelayLinkResourceItem& it =
                rrc->m_RLR.m_rlr_car[cmd_rlr.m_car % RLR_MAX_CARRIERS];
            if (child && !held_pre && it.m_valid && (!it.m_allocated || held)) {
                EXPECT_TRUE(held) << "carrier seq " << cmd_rlr.m_alloc_seq << " for child 0x"
                                  << std::hex << cmd_rlr.m_target_rnti << " not recorded";
            }
            // One the relay does not take (no such child, its carrier still lent): the gateway
            // takes it back by its window; the test drops it now.
            if (!held)
                lent.erase(cmd_rlr.m_alloc_seq);
        }
        if (off_parent) {
            EXPECT_EQ(mac.blocks.size() + rlc.blocks.size() + pdcp.blocks.size() +
                          ddc.blocks.size() + rrc->m_rrcQueue.count(),
                      asked)
                << "a parent's message from a child's link acted";
        }
        if (releasing) {
            EXPECT_LE(rrc->m_rrcQueue.count(), q0) << "a relay being released made a child";
        }
        if (dropped) {
            EXPECT_EQ(own_trace(), before) << "a dropped M8 changed the relay's context";
        }
    }
    static bool parent_only(uint8_t type) {
        for (int t : {RRC_MSG_TYPE_CONN_CONFIGURATION, RRC_MSG_TYPE_METER_REGISTER_RSP,
                      RRC_MSG_TYPE_METER_REGISTER_REJECT, RRC_MSG_TYPE_DEV_RELEASE_COMMAND,
                      RRC_MSG_TYPE_CONN_RELEASE, RRC_MSG_TYPE__RELAY_LINK_RSC_CMD,
                      RRC_MSG_TYPE_DEVICE_SPS_RESULT})
            if (type == t)
                return true;
        return false;
    }
    // What an M8 writes in the own context.
    std::vector<long> own_trace() const {
        const RrcContext* c = rrc->m_ctxt;
        std::vector<long> v = {c->m_M8_result,        c->m_state,
                               c->m_num_of_reg_meter, c->m_num_of_total_meter,
                               c->m_numOfFailMeter,   rrc->m_sps_trig_sfn,
                               rrc->m_recv_M8.frame,  rrc->m_timer_Rel != nullptr};
        for (const RadioBearer* rb : c->m_radioBearer)
            v.push_back(rb != nullptr ? static_cast<long>(rb->m_meterID) : -1);
        return v;
    }
    // What an M8 writes in a context.
    static std::vector<long> ctx_trace(const RrcContext* c) {
        if (c == nullptr)
            return {};
        std::vector<long> v = {c->m_M8_result,
                               c->m_state,
                               c->m_num_of_reg_meter,
                               c->m_num_of_total_meter,
                               c->m_numOfFailMeter,
                               c->m_release_state,
                               c->m_timer_WF_M8 != nullptr};
        for (const RadioBearer* rb : c->m_radioBearer)
            v.push_back(rb != nullptr ? static_cast<long>(rb->m_meterID) : -1);
        return v;
    }
    void deliver_now(const Air& a) {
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
        MeterRegisterResponse m8;
        if (!a.common && !a.bytes.empty() && a.bytes[0] == RRC_MSG_TYPE_METER_REGISTER_RSP &&
            rrc_decode_pdu(m8, a.bytes.data(), a.bytes.size()) > 0) {
            const auto k = gw_kids.find(m8.m_end_dev_rnti);
            if (k != gw_kids.end() && static_cast<int>(m8.m_end_dev_rnti) != gw_own)
                m8_sent[m8.m_end_dev_rnti].push_back(a.bytes);
        }
        m8.FreeMeters();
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
    void child_m5(uint32_t equip, uint8_t meters = 0) {
        child_meters[equip] = meters;
        // The MAC gives the next temporary C-RNTI it does not hold (they have 10 bits).
        uint16_t tcrnti = next_temp;
        for (int n = 0; n <= LAST_TEMP_RNTI - FIRST_TEMP_RNTI && mac_rnti.count(tcrnti) != 0; ++n)
            tcrnti = tcrnti == LAST_TEMP_RNTI ? FIRST_TEMP_RNTI : static_cast<uint16_t>(tcrnti + 1);
        next_temp = tcrnti == LAST_TEMP_RNTI ? FIRST_TEMP_RNTI : static_cast<uint16_t>(tcrnti + 1);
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
        const auto k = gw_kids.find(cr);
        m7.m_numOfMeter = k != gw_kids.end() ? k->second.meters : 0;
        for (int i = 0; i < m7.m_numOfMeter; ++i)
            m7.m_meter[i].meterId = 10u + static_cast<uint32_t>(i);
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
    // The gateway's M8 for dev (the relay, or a child behind it): each of the meters granted,
    // on the child's tier and then the relay's, or every one failed (result 1, no meters).
    std::vector<uint8_t> m8_for(uint16_t dev, int meters, bool failed) {
        MeterRegisterResponse m8;
        m8.m_end_dev_rnti = dev;
        const bool child = static_cast<int>(dev) != gw_own;
        if (failed) {
            m8.m_result = 1;
            m8.m_numOfFailMeter = static_cast<uint16_t>(meters > 0 ? meters : 1);
            for (int i = 0; i < m8.m_numOfFailMeter; ++i)
                m8.m_fail_meter[i].meterId = 10u + static_cast<uint32_t>(i);
            return encode(m8);
        }
        m8.m_numOfSuccMeter = static_cast<uint16_t>(meters);
        for (int i = 0; i < meters && i < 4; ++i) {
            auto* pm = new PowerMeterInfo();
            pm->meterId = 10u + static_cast<uint32_t>(i);
            pm->lcId = static_cast<uint8_t>(5 + i);
            pm->ebId = static_cast<uint8_t>(3 + i);
            pm->rbId = static_cast<uint8_t>(3 + i);
            pm->numOfTier = child ? 2 : 1;
            for (int t = 0; t < pm->numOfTier; ++t) {
                pm->tier_sps_rsc[t] = new LinkRscInfo();
                pm->tier_sps_rsc[t]->dev_rnti =
                    t == 0 ? dev : static_cast<uint16_t>(gw_own);  // the relay's tier last
                pm->tier_sps_rsc[t]->numOfSlotGroup = 1;
                pm->tier_sps_rsc[t]->resourceBlock[0] = {static_cast<uint16_t>(5 + 2 * i + t),
                                                         static_cast<uint8_t>(t == 0 ? 0x21 : 0x41),
                                                         1};
            }
            m8.m_powerMeter[i] = pm;
        }
        return encode(m8);
    }
    uint16_t free_child_rnti() const {
        for (uint16_t r = FIRST_CHILD_RNTI; r < LAST_CHILD_RNTI; ++r)
            if (gw_kids.count(r) == 0)
                return r;
        return LAST_CHILD_RNTI;
    }
    void gateway_hears(uint16_t rnti, uint8_t link, const uint8_t* data, size_t len,
                       uint16_t report) {
        if (len == 0)
            return;
        switch (report) {
            case 0x402: {  // the relay's M7: its meters granted in M8
                RrcConnectionConfigurationComplete m7;
                if (rrc_decode_pdu(m7, data, len) < 0 || static_cast<int>(m7.m_rnti) != gw_own)
                    return;
                gw_own_meters = m7.m_numOfMeter;
                gateway_sends({false, rnti, 1, m8_for(m7.m_rnti, m7.m_numOfMeter, false)});
                return;
            }
            case 0x40E: {  // a child's M5 relayed: the gateway gives it a C-RNTI
                RrcConnectionReq m5(RRC_MSG_TYPE_RELAY_CONN_REQ);
                if (rrc_decode_pdu(m5, data, len) < 0 || link != 1 ||
                    static_cast<int>(rnti) != gw_own)
                    return;
                // A relay being released asks for no child.
                EXPECT_TRUE(rrc->m_ctxt != nullptr &&
                            rrc->m_ctxt->m_release_state == _rrc_no_releasing)
                    << "a relayed M5 from a relay being released";
                const uint16_t cr = free_child_rnti();
                gw_kids[cr] = {
                    m5.m_equipmentId, child_meters[m5.m_equipmentId], false, false, {}, {}};

                RrcConnectionConfiguration m6 = m6_for(m5.m_equipmentId, rnti, cr, 1);
                gw_kids[cr].m6 = encode(m6);
                m6_sent[cr].push_back(gw_kids[cr].m6);
                gateway_sends({false, rnti, 1, gw_kids[cr].m6});
                return;
            }
            case 0x40F: {  // a child's M7 relayed: its meters granted in M8
                RrcConnectionConfigurationComplete m7;
                if (rrc_decode_pdu(m7, data, len) < 0)
                    return;
                auto k = gw_kids.find(m7.m_rnti);
                if (k == gw_kids.end() || k->second.connected)
                    return;
                k->second.connected = true;
                if (m7.m_numOfMeter > 0) {
                    k->second.m8 = m8_for(m7.m_rnti, m7.m_numOfMeter, false);
                    gateway_sends({false, static_cast<uint16_t>(gw_own), 1, k->second.m8});
                }
                return;
            }
            case 0x412: {  // the relay asks a carrier for a child: the gateway lends one
                RelayLinkRscReq rq;
                if (rrc_decode_pdu(rq, data, len) < 0)
                    return;
                ++rlr_up[rq.m_target_rnti];
                // Its carriers are those of the relay's system information; one lent stays so
                // until its end or window.
                int car = -1;
                for (int c = 0; c < mib.m_num_ch && car < 0; ++c) {
                    bool busy = false;
                    for (const auto& l : lent)
                        busy |= l.second.car == c;
                    if (!busy)
                        car = c;
                }
                if (car < 0)
                    return;
                RelayLinkRscCmd cmd;
                cmd.m_relay_rnti = static_cast<uint16_t>(gw_own);
                cmd.m_target_rnti = rq.m_target_rnti;
                cmd.m_dl = rq.m_dl;
                cmd.m_car = static_cast<uint8_t>(car);
                cmd.m_start_hfn = static_cast<uint8_t>(frames / 900);
                cmd.m_start_sfn = static_cast<uint16_t>(frames % 900);
                cmd.m_num_of_frame = static_cast<uint16_t>(10 + pick(50));
                cmd.m_alloc_seq = ++alloc_seq;
                lent[cmd.m_alloc_seq] = {rq.m_target_rnti, car, frames, cmd.m_num_of_frame, false};
                gateway_sends({false, static_cast<uint16_t>(gw_own), 1, encode(cmd)});
                return;
            }
            case 0x400: {  // the relay ends a carrier: the one the gateway lent
                RelayLinkRscEnd end;
                if (data[0] != RRC_MSG_TYPE__RELAY_LINK_RSC_END ||
                    rrc_decode_pdu(end, data, len) < 0)
                    return;
                ends_heard.push_back({end.m_target_rnti, end.m_alloc_seq});
                if (end.m_alloc_seq != 0xFFFFFFFFu) {
                    const auto l = lent.find(end.m_alloc_seq);
                    EXPECT_TRUE(l != lent.end() && l->second.target == end.m_target_rnti)
                        << "a carrier of 0x" << std::hex << end.m_target_rnti << " seq "
                        << end.m_alloc_seq << " ended that was not lent";
                    if (l != lent.end())
                        lent.erase(l);
                }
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
        // PDCP answers in order: a meter addition kept back is answered before the release of
        // its link.
        if (b->GetMsgID() == RRC_PDCP_RNTI_RELEASE_REQ) {
            const auto* r = static_cast<const rrc_pdcp_rnti_release_req_t*>(b->GetParam());
            for (size_t i = 0; i < held.size();) {
                const auto* h = static_cast<const uint8_t*>(held[i]->GetParam());
                if (held[i]->GetMsgID() == RRC_PDCP_METER_ADD_REQ &&
                    (h[0] | h[1] << 8) == r->rnti && h[2] == r->link)
                    answer_held(i);
                else
                    ++i;
            }
        }
        // A late answer: the MAC's release, or PDCP's meter addition, kept back for a while.
        if (holding &&
            (b->GetMsgID() == RRC_MAC_RELEASE_REQ || b->GetMsgID() == RRC_PDCP_METER_ADD_REQ)) {
            held.push_back(b);
            return true;
        }
        respond(b);
        b->Release();
        return true;
    }
    // One answer kept back is given now.
    void answer_held(size_t i) {
        MwMsgBlock* b = held[i];
        held.erase(held.begin() + static_cast<long>(i));
        respond(b);
        b->Release();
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
                const auto* ind = static_cast<const rrc_ddc_end_device_ind_t*>(b->GetParam());
                told.push_back({ind->rnti, ind->equip_id, ind->state});
            } else if (id == RRC_DDC_REG_CNF) {
                ++reg_cnf;  // DDC never asks the role to register meters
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
                // The MAC gives the relay's former C-RNTI again now and then.
                uint16_t r =
                    last_own > 0 && mac_rnti.count(static_cast<int>(last_own)) == 0 &&
                            rrc->GetRrcContext_any(last_own, 0, __func__, __LINE__) == nullptr &&
                            pick(2) == 0
                        ? last_own
                        : next_rnti++;
                mac_rnti.insert(r);
                mac_rrc_rach_cnf_t cnf = {0, 1, 0, 20, r, {0, 0}};
                return give(MAC_RRC_RACH_CNF, cnf);
            }
            case RRC_MAC_PDU_REQ: {  // the relay's M5: the gateway answers with its M6
                RrcConnectionReq m5;
                if (rrc_decode_pdu(m5, b->rd_ptr(), static_cast<size_t>(b->Length())) < 0)
                    return;
                // The gateway keeps the random access's C-RNTI, or gives another.
                gw_own = pick(2) == 0 ? rnti : next_rnti++;
                last_own = static_cast<uint16_t>(gw_own);
                gw_kids.clear();
                lent.clear();
                RrcConnectionConfiguration m6 =
                    m6_for(m5.m_equipmentId, rnti, static_cast<uint16_t>(gw_own), 0);
                return gateway_sends({true, rnti, 1, encode(m6)});
            }
            case RRC_MAC_CTXT_INFO_REQ: {  // the MAC context moves to the C-RNTI the M6 gave
                const auto* r = static_cast<const rrc_mac_ctxt_info_req_t*>(b->GetParam());
                if (mac_rnti.erase(r->tcrnti) != 0)
                    mac_rnti.insert(r->crnti);
                return;
            }
            case RRC_MAC_DEDICATED_CONFIG_REQ:
                mac_ent.insert({rnti, link});
                return give_link(MAC_RRC_DEDICATED_CONFIG_RSP, rnti, link);
            case RRC_MAC_RELEASE_REQ: {
                // A child's slave link gone: the gateway's supervision of the child ends it (and
                // takes back its carriers).
                const RrcContext* c = rrc->GetRrcContext(rnti, link, 0, __func__, __LINE__);
                const auto k = gw_kids.find(rnti);
                if (link == 1 && c != nullptr && c != rrc->m_ctxt && k != gw_kids.end() &&
                    k->second.equip == c->m_equipmentId) {
                    gw_kids.erase(k);
                    for (auto l = lent.begin(); l != lent.end();)
                        l = l->second.target == rnti ? lent.erase(l) : std::next(l);
                }
                // A child's master link gone: what DDC was told of it is done with.
                if (link == 0)
                    told.erase(std::remove_if(told.begin(), told.end(),
                                              [&](const Told& t) { return t.rnti == rnti; }),
                               told.end());
                mac_ent.erase({rnti, link});
                mac_rnti.erase(rnti);
                return give_link(MAC_RRC_RELEASE_RSP, rnti, link);
            }
            case RRC_MAC_REESTABLISH_CPLT:
                // The relay's link re-established: what it was lent went with the old one.
                lent.clear();
                return;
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
                for (auto m = pdcp_meter.begin(); m != pdcp_meter.end();)
                    m = std::get<0>(*m) == rnti && std::get<1>(*m) == link ? pdcp_meter.erase(m)
                                                                           : std::next(m);
                return give_link(PDCP_RRC_RNTI_RELEASE_RSP, rnti, link);
            case RRC_PDCP_METER_ADD_REQ: {
                const uint8_t lc =
                    static_cast<const rrc_pdcp_meter_add_req_t*>(b->GetParam())->lc_id;
                // PDCP holds no bearer of a link it released.
                if (pdcp_ent.count({rnti, link}) == 0)
                    return give_lc(PDCP_RRC_METER_ADD_RSP, rnti, link, lc, 1);
                // A meter's bearer is added once for a link.
                EXPECT_TRUE(pdcp_meter.insert({rnti, link, lc}).second)
                    << "meter lcid " << static_cast<int>(lc) << " of 0x" << std::hex << rnti << "/"
                    << static_cast<int>(link) << " added again at step " << std::dec << cur_step;
            }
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
                expect_m6_down(b->rd_ptr(), static_cast<size_t>(r->pdu_leng));
                // Most children answer at once; some only when the walk lets them, a few never.
                const uint32_t how = pick(8);
                if (how != 0)
                    (how > 2 ? child_answers_m6 : child_waits_m7).push_back(r->rnti);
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
                else if (report == 0x405)
                    expect_m8_down(cr, bytes);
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
            // The MAC cannot give a context a C-RNTI another context holds.
            EXPECT_EQ(mac_rnti.count(std::get<2>(c)), 0u)
                << "a second MAC context for 0x" << std::hex << std::get<2>(c);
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
            while (!child_answers_m6.empty()) {
                const uint16_t cr = child_answers_m6.front();
                child_answers_m6.pop_front();
                child_m7(cr);
                any = true;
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
                while (!held.empty()) {
                    answer_held(0);
                    any = true;
                }
            }
            observe_own();
            if (!any)
                return;
        }
        ADD_FAILURE() << "the role never went quiet";
    }
    // Time walked in steps of a second, everything answered after each.
    void pass(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 1000) {
            advance(1000);
            settle();
        }
    }
    // Time walked by ms: the timers tick and the MAC tells each new frame (one a second).
    void advance(uint32_t ms) {
        fire(ms);
        for (uint32_t n = (ms_left + ms) / 1000; n > 0; --n) {
            ++frames;
            mac_rrc_frame_info_ind_t ind = {static_cast<uint16_t>((frames / 900) % 4),
                                            static_cast<uint16_t>(frames % 900), 0, 0};
            give(MAC_RRC_FRAME_INFO_IND, ind);
            // The gateway takes back a carrier a little after its window.
            for (auto l = lent.begin(); l != lent.end();)
                l = l->second.out && frames > l->second.start + l->second.num + 2 ? lent.erase(l)
                                                                                  : std::next(l);
        }
        ms_left = (ms_left + ms) % 1000;
    }
    // The relay's own link fails (a scheduling-request failure); the MAC's re-establishment is
    // never answered.
    void own_link_fails() {
        mac_rrc_report_ind_t ind = {rrc->m_ctxt->m_crnti, 1, Sr_Failure};
        give(MAC_RRC_REPORT_IND, ind);
        settle();
    }

    // The MAC asks a carrier for a child: one the relay may ask for goes up to the gateway and
    // waits, any other is refused and books nothing.
    void ask_carrier(uint16_t r, const std::string& where) {
        const RrcContext* c = rrc->GetRrcContext_any(r, 0, __func__, __LINE__);
        bool may = false;
        out_of([&] {
            may = c != nullptr && c != rrc->m_ctxt && c->m_release_state == _rrc_no_releasing &&
                  rrc->m_ctxt != nullptr && rrc->m_ctxt->m_state == RRC_CONNECTED &&
                  rrc->m_ctxt->m_tier_depth == 0 && rrc->m_RLR.remained_car_num() > 0 &&
                  !rrc->m_RLR.is_exist_rlr(r) && free_requests() > 0 && !request_of(r);
        });
        const int items = free_requests();
        const int up = rlr_up[r];
        mac_rrc_relay_sr_req_t req = {r, static_cast<uint8_t>(pick(2)), 0};
        give(MAC_RRC_RLR_SR_REQ, req);
        if (may) {
            EXPECT_TRUE(request_of(r))
                << where << ": the carrier asked for 0x" << std::hex << r << " is not awaited";
        } else {
            EXPECT_EQ(free_requests(), items)
                << where << ": a refused carrier request for 0x" << std::hex << r << " booked";
        }
        settle();
        EXPECT_EQ(rlr_up[r], up + (may ? 1 : 0))
            << where << ": the carrier request for 0x" << std::hex << r
            << (may ? " never went up" : " went up, refused");
    }
    // The MAC ends a child's carrier: the parent hears its end with the carrier's sequence.
    void end_carrier(uint16_t r, const std::string& where) {
        uint32_t seq = 0xFFFFFFFFu;
        for (const RelayLinkResourceItem& it : rrc->m_RLR.m_rlr_car)
            if (seq == 0xFFFFFFFFu && it.m_valid && it.m_allocated && it.m_rnti == r)
                seq = it.m_alloc_seq;
        const size_t heard = ends_heard.size();
        mac_rrc_rlr_end_req_t req = {r, static_cast<uint8_t>(pick(2)), 0};
        give(MAC_RRC_RLR_END_REQ, req);
        settle();
        if (seq != 0xFFFFFFFFu) {
            EXPECT_FALSE(relay_holds(r, seq)) << where << ": carrier seq " << seq << " of 0x"
                                              << std::hex << r << " still held after its end";
            const bool told =
                std::find(ends_heard.begin() + static_cast<long>(heard), ends_heard.end(),
                          std::make_pair(static_cast<int>(r), seq)) != ends_heard.end();
            EXPECT_TRUE(told) << where << ": the end of carrier seq " << seq << " of 0x" << std::hex
                              << r << " not told to the gateway with its sequence";
        }
    }
    // Once quiet the carriers the gateway lends and those the relay holds are the same (but for
    // those at the edge of their window).
    void expect_same_carriers(const std::string& where) {
        expect_carriers(where);
        for (const auto& l : lent) {
            const uint32_t end = l.second.start + l.second.num;
            if (!l.second.out || frames + 2 >= end || frames < l.second.start)
                continue;
            EXPECT_TRUE(relay_holds(static_cast<uint16_t>(l.second.target), l.first))
                << where << ": carrier seq " << l.first << " the gateway lent 0x" << std::hex
                << l.second.target << " is not the relay's";
        }
    }

    // ---- what goes down a child's link ----
    RrcTcrntiContext* record_of(uint32_t equip) const {
        for (RrcTcrntiContext* t = rrc->m_tcrntiQueue.first(); t != nullptr;
             t = MwQueue<RrcTcrntiContext>::next_of(t))
            if (t->m_equipmentId == equip)
                return t;
        return nullptr;
    }
    // A relay-link request pending for r (read without the table's lines).
    bool request_of(uint16_t r) const {
        for (const RLRRequestItem& it : rrc->m_rlr_req.item)
            if (it.m_valid && it.m_allocated && it.m_rnti == r)
                return true;
        return false;
    }
    int free_requests() const {
        int n = 0;
        for (const RLRRequestItem& it : rrc->m_rlr_req.item)
            n += it.m_valid && !it.m_allocated;
        return n;
    }
    bool relay_holds(uint16_t target, uint32_t seq) const {
        for (const RelayLinkResourceItem& it : rrc->m_RLR.m_rlr_car)
            if (it.m_valid && it.m_allocated && it.m_rnti == target && it.m_alloc_seq == seq)
                return true;
        return false;
    }
    // A child's M6 goes down as the gateway gave it, with only the temporary C-RNTI it asked
    // with and its power control put in.
    void expect_m6_down(const uint8_t* data, size_t len) {
        RrcConnectionConfiguration down;
        ASSERT_GT(rrc_decode_pdu(down, data, len), 0) << "an M6 down a child's link";
        bool known = false;
        for (const std::vector<uint8_t>& sent : m6_sent[down.m_deviceConfig.m_crnti]) {
            RrcConnectionConfiguration want;
            if (rrc_decode_pdu(want, sent.data(), sent.size()) <= 0)
                continue;
            want.m_deviceConfig.m_return_rnti = down.m_deviceConfig.m_return_rnti;
            want.m_deviceConfig.m_tpc = down.m_deviceConfig.m_tpc;
            known |= std::vector<uint8_t>(data, data + len) == encode(want);
        }
        EXPECT_TRUE(known) << "the M6 down to child 0x" << std::hex << down.m_deviceConfig.m_crnti
                           << " equip_id=0x" << down.m_equipmentId
                           << " is none the gateway gave it";
    }
    // A child's M8 goes down as one the gateway sent for it, without the relay's own tier.
    void expect_m8_down(uint16_t rnti, const std::vector<uint8_t>& bytes) {
        MeterRegisterResponse down;
        ASSERT_GT(rrc_decode_pdu(down, bytes.data(), bytes.size()), 0);
        const uint16_t dev = down.m_end_dev_rnti;
        down.FreeMeters();
        EXPECT_EQ(dev, rnti) << "an M8 for 0x" << std::hex << dev << " down 0x" << rnti;
        bool known = false;
        for (const std::vector<uint8_t>& sent : m8_sent[dev]) {
            MeterRegisterResponse want;
            if (rrc_decode_pdu(want, sent.data(), sent.size()) <= 0)
                continue;
            uint8_t kept[RRC_MAX_METER] = {};
            for (int i = 0; i < want.m_numOfSuccMeter && i < RRC_MAX_METER; ++i) {
                PowerMeterInfo* pm = want.m_powerMeter[i];
                if (pm == nullptr)
                    continue;
                kept[i] = pm->numOfTier;
                if (pm->numOfTier > 0 && pm->tier_sps_rsc[pm->numOfTier - 1] != nullptr &&
                    static_cast<int>(pm->tier_sps_rsc[pm->numOfTier - 1]->dev_rnti) == gw_own)
                    pm->numOfTier = static_cast<uint8_t>(pm->numOfTier - 1);
            }
            known |= encode(want) == bytes;
            for (int i = 0; i < want.m_numOfSuccMeter && i < RRC_MAX_METER; ++i)
                if (want.m_powerMeter[i] != nullptr)
                    want.m_powerMeter[i]->numOfTier = kept[i];
            want.FreeMeters();
        }
        EXPECT_TRUE(known) << "the M8 down to child 0x" << std::hex << dev
                           << " is none the gateway sent it, less the relay's own tier";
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
            const auto k = gw_kids.find(c->m_crnti);
            EXPECT_TRUE(k != gw_kids.end() && k->second.equip == c->m_equipmentId)
                << where << ": child 0x" << std::hex << c->m_crnti << " equip_id=0x"
                << c->m_equipmentId << " unknown to the gateway";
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
        EXPECT_EQ(reg_cnf, 0) << where;
        (void)listed;
    }
    // After every step: a relay whose own link has gone runs none of its timers and holds no
    // carrier or request; a pending request is for a child it lists; a child is told to DDC
    // once.
    void expect_now(const std::string& where) {
        if (rrc->m_ctxt == nullptr) {
            expect_role_timers_stopped(where);
            expect_no_rlr(where);
        }
        // A connected relay waits for no configuration message.
        if (rrc->m_ctxt != nullptr && rrc->m_ctxt->m_state == RRC_CONNECTED &&
            rrc->m_ctxt->m_num_of_reg_meter == 0) {
            EXPECT_EQ(rrc->m_ctxt->m_timer_WF_M8, nullptr) << where << ": the relay waits on";
        }
        // A child the relay holds, and is not releasing, is one the gateway holds; without its
        // own link the relay holds only children on their way out.
        for (RrcContext* c = rrc->m_rrcQueue.first(); c != nullptr;
             c = MwQueue<RrcContext>::next_of(c)) {
            if (c->m_release_state != _rrc_no_releasing)
                continue;
            // A connected child leaves only when it is asked to: nothing waits to end it.
            if (c->m_state == RRC_CONNECTED) {
                EXPECT_EQ(c->m_timer_WF_M8, nullptr)
                    << where << ": connected child 0x" << std::hex << c->m_crnti << "/"
                    << static_cast<int>(c->m_link) << " waits for a message";
            }
            EXPECT_NE(rrc->m_ctxt, nullptr) << where << ": child 0x" << std::hex << c->m_crnti
                                            << " kept after the relay's own link";
            const auto k = gw_kids.find(c->m_crnti);
            EXPECT_TRUE(k != gw_kids.end() && k->second.equip == c->m_equipmentId)
                << where << ": child 0x" << std::hex << c->m_crnti << " equip_id=0x"
                << c->m_equipmentId << " kept, unknown to the gateway";
        }
        for (const RLRRequestItem& it : rrc->m_rlr_req.item) {
            if (it.m_valid && it.m_allocated) {
                EXPECT_NE(rrc->GetRrcContext_any(it.m_rnti, 0, __func__, __LINE__), nullptr)
                    << where << ": relay-link request for 0x" << std::hex << it.m_rnti
                    << " of no child";
            }
        }
        expect_links(where);
        expect_carriers(where);
        expect_timers_held(where);
        expect_mac_contexts(where);
        std::map<std::pair<int, uint32_t>, int> n;
        for (const Told& t : told) {
            const int times = ++n[std::make_pair(t.rnti, t.equip)];
            EXPECT_EQ(times, 1) << where << ": child 0x" << std::hex << t.rnti << " told twice";
        }
    }
    // Each listed child and each record stands on the relay's link it was asked on: one made on
    // a link that has gone since is being released; none is made while the relay's own link is
    // being released; the children the gateway holds connected are those the relay lists; a
    // child the relay took a new M6 for is made.
    void expect_links(const std::string& where) {
        RrcContext* own = rrc->m_ctxt;
        observe_own();
        const bool releasing = own != nullptr && own->m_release_state != _rrc_no_releasing;
        std::map<std::tuple<int, int, uint32_t>, int> ctx_now;
        for (RrcContext* c = rrc->m_rrcQueue.first(); c != nullptr;
             c = MwQueue<RrcContext>::next_of(c)) {
            const auto key = std::make_tuple(static_cast<int>(c->m_crnti),
                                             static_cast<int>(c->m_link), c->m_equipmentId);
            // A context once being released stays so: one that is not is a new one.
            const bool going = c->m_release_state != _rrc_no_releasing;
            const auto was = ctx_gen.find(key);
            const int gen = was != ctx_gen.end() && (going || was->second >= 0)
                                ? (was->second >= 0 ? was->second : -1 - was->second)
                                : own_gen;
            ctx_now[key] = going ? -1 - gen : gen;
            if (going)
                continue;
            EXPECT_FALSE(releasing)
                << where << ": child 0x" << std::hex << c->m_crnti << "/"
                << static_cast<int>(c->m_link) << " not released with the relay's own link";
            EXPECT_EQ(gen, own_gen)
                << where << ": child 0x" << std::hex << c->m_crnti << "/"
                << static_cast<int>(c->m_link) << " stands on a link of the relay that has gone";
        }
        ctx_gen.swap(ctx_now);
        std::set<std::pair<int, int>> pairs;
        for (RrcContext* c = rrc->m_rrcQueue.first(); c != nullptr;
             c = MwQueue<RrcContext>::next_of(c)) {
            EXPECT_TRUE(pairs.insert({c->m_crnti, c->m_link}).second)
                << where << ": two contexts of 0x" << std::hex << c->m_crnti << "/"
                << static_cast<int>(c->m_link);
            if (c->m_release_state != _rrc_no_releasing) {
                EXPECT_FALSE(c->m_link == 0 && request_of(c->m_crnti))
                    << where << ": child 0x" << std::hex << c->m_crnti
                    << " waits for a carrier on its way out";
            }
        }
        std::map<std::pair<int, uint32_t>, int> rec_now;
        for (RrcTcrntiContext* t = rrc->m_tcrntiQueue.first(); t != nullptr;
             t = MwQueue<RrcTcrntiContext>::next_of(t)) {
            const auto key = std::make_pair(static_cast<int>(t->m_tcrnti), t->m_equipmentId);
            const auto was = rec_gen.find(key);
            const int gen = was != rec_gen.end() ? was->second : own_gen;
            rec_now[key] = gen;
            EXPECT_TRUE(own != nullptr && gen == own_gen)
                << where << ": record of tc-r 0x" << std::hex << t->m_tcrnti
                << " outlived the relay's link it was asked on";
            EXPECT_NE(t->m_WF_M6, nullptr) << where << ": record of tc-r 0x" << std::hex
                                           << t->m_tcrnti << " waits for nothing";
            EXPECT_EQ(rec_now.size(), std::set<uint32_t>([&] {
                                          std::set<uint32_t> e;
                                          for (const auto& r : rec_now)
                                              e.insert(r.first.second);
                                          return e;
                                      }())
                                          .size())
                << where << ": one equipment with two records";
        }
        rec_gen.swap(rec_now);
        // The gateway's connected children are listed here, in whatever state.
        for (const auto& k : gw_kids) {
            if (!k.second.connected || k.second.released)
                continue;
            bool listed = false;
            for (RrcContext* c = rrc->m_rrcQueue.first(); c != nullptr;
                 c = MwQueue<RrcContext>::next_of(c))
                listed |= c->m_crnti == k.first && c->m_equipmentId == k.second.equip;
            EXPECT_TRUE(listed) << where << ": the gateway's child 0x" << std::hex << k.first
                                << " equip_id=0x" << k.second.equip << " is not the relay's";
        }
        for (auto m = to_make.begin(); m != to_make.end();) {
            const uint16_t cr = static_cast<uint16_t>(m->first);
            const uint32_t equip = m->second.first;
            bool made = false, pending = false;
            for (RrcContext* c = rrc->m_rrcQueue.first(); c != nullptr;
                 c = MwQueue<RrcContext>::next_of(c)) {
                made |= c->m_crnti == cr && c->m_equipmentId == equip &&
                        c->m_release_state == _rrc_no_releasing;
                pending |= c->m_equipmentId == equip || c->m_crnti == cr;
            }
            if (made || m->second.second != own_gen || own == nullptr || releasing ||
                record_of(equip) == nullptr) {
                m = to_make.erase(m);
                continue;
            }
            EXPECT_TRUE(pending) << where << ": child 0x" << std::hex << cr << " equip_id=0x"
                                 << equip << " configured by the gateway is never made";
            ++m;
        }
    }
    // The relay's own links are counted as each ends (a new attach needs a step of its own).
    void observe_own() {
        if (rrc->m_ctxt == nullptr && had_own)
            ++own_gen;
        had_own = rrc->m_ctxt != nullptr;
    }
    // Every carrier the relay holds is one the gateway lent and was not told the end of.
    void expect_carriers(const std::string& where) {
        for (const RelayLinkResourceItem& it : rrc->m_RLR.m_rlr_car) {
            if (!it.m_valid || !it.m_allocated)
                continue;
            const auto l = lent.find(it.m_alloc_seq);
            EXPECT_TRUE(l != lent.end() && l->second.target == it.m_rnti)
                << where << ": carrier seq " << it.m_alloc_seq << " for 0x" << std::hex << it.m_rnti
                << " held, not the gateway's";
        }
    }
    // The timers running are those the role, its contexts and its records hold.
    void expect_timers_held(const std::string& where) {
        size_t held_handles = 0;
        for (const MwTimerData* t :
             {rrc->m_timer_T300, rrc->m_timer_T301, rrc->m_timer_T302, rrc->m_timer_T310,
              rrc->m_timer_T311, rrc->m_timer_Rel, rrc->m_timer_Sync, rrc->m_timer_SIB})
            held_handles += t != nullptr;
        auto ctx_timers = [&](const RrcContext* c) {
            held_handles +=
                (c->m_timer_WF_M8 != nullptr) + (c->m_T330 != nullptr) + (c->m_T331 != nullptr);
        };
        if (rrc->m_ctxt != nullptr)
            ctx_timers(rrc->m_ctxt);
        for (RrcContext* c = rrc->m_rrcQueue.first(); c != nullptr;
             c = MwQueue<RrcContext>::next_of(c))
            ctx_timers(c);
        for (RrcTcrntiContext* t = rrc->m_tcrntiQueue.first(); t != nullptr;
             t = MwQueue<RrcTcrntiContext>::next_of(t))
            held_handles += t->m_WF_M6 != nullptr;
        EXPECT_EQ(MwTimer::Instance()->GetEntryCount() - timer_base, held_handles)
            << where << ": timers running that nothing holds, or held that do not run";
    }
    // Every MAC context is held by the relay, a child, a record, or a release on its way.
    void expect_mac_contexts(const std::string& where) {
        for (int r : mac_rnti) {
            bool holder = rrc->m_ctxt != nullptr && rrc->m_ctxt->m_crnti == r;
            for (RrcContext* c = rrc->m_rrcQueue.first(); c != nullptr && !holder;
                 c = MwQueue<RrcContext>::next_of(c))
                holder = c->m_crnti == r;
            for (RrcTcrntiContext* t = rrc->m_tcrntiQueue.first(); t != nullptr && !holder;
                 t = MwQueue<RrcTcrntiContext>::next_of(t))
                holder = t->m_tcrnti == r;
            for (MwMsgBlock* b : held)
                holder |= b->GetMsgID() == RRC_MAC_RELEASE_REQ &&
                          *static_cast<const uint16_t*>(b->GetParam()) == r;
            EXPECT_TRUE(holder) << where << ": MAC context 0x" << std::hex << r
                                << " held for nothing";
        }
    }
    void expect_role_timers_stopped(const std::string& where) {
        const MwTimerData* role[] = {rrc->m_timer_T300, rrc->m_timer_T301, rrc->m_timer_T302,
                                     rrc->m_timer_T310, rrc->m_timer_T311, rrc->m_timer_Rel,
                                     rrc->m_timer_Sync, rrc->m_timer_SIB};
        const char* names[] = {"T300", "T301", "T302", "T310", "T311", "Rel", "Sync", "SIB"};
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(role[i], nullptr) << where << ": " << names[i] << " runs";
    }
    void expect_no_rlr(const std::string& where) {
        for (const RelayLinkResourceItem& it : rrc->m_RLR.m_rlr_car)
            EXPECT_FALSE(it.m_valid && it.m_allocated)
                << where << ": carrier lent to 0x" << std::hex << it.m_rnti << " held";
        for (const RLRRequestItem& it : rrc->m_rlr_req.item)
            EXPECT_FALSE(it.m_valid && it.m_allocated)
                << where << ": relay-link request for 0x" << std::hex << it.m_rnti << " held";
    }
    // Once all is quiet: no timer of the role or of a listed context runs, the relay-link tables
    // are empty, and each child connected was told to DDC once, as it is.
    void expect_quiet(const std::string& where) {
        expect_all_known(where);
        expect_now(where);
        expect_role_timers_stopped(where);
        expect_no_rlr(where);
        for (RrcContext* c = rrc->m_rrcQueue.first(); c != nullptr;
             c = MwQueue<RrcContext>::next_of(c)) {
            EXPECT_TRUE(c->m_timer_WF_M8 == nullptr && c->m_T330 == nullptr && c->m_T331 == nullptr)
                << where << ": a timer of child 0x" << std::hex << c->m_crnti << " runs";
            if (c->m_link != 0)
                continue;
            int n = 0;
            for (const Told& t : told)
                n += t.rnti == c->m_crnti && t.equip == c->m_equipmentId && t.state == 1;
            EXPECT_EQ(n, 1) << where << ": child 0x" << std::hex << c->m_crnti << " told to DDC "
                            << n << " times";
        }
    }
    uint32_t pick(uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t>(rng() % n); }

    struct Told {
        int rnti;
        uint32_t equip;
        int state;
    };
    RrcMasterInformationBlock mib;
    std::mt19937 rng;
    bool auto_air = true;
    bool holding = false;
    std::vector<MwMsgBlock*> held;
    std::vector<Told> told;
    std::map<uint32_t, uint8_t> child_meters;
    uint32_t frames = 0, ms_left = 0, alloc_seq = 0;
    int reg_cnf = 0;
    std::deque<Air> gw_out;
    std::vector<Air> sent_by_gw;
    std::deque<uint16_t> child_waits_m7, child_answers_m6;
    std::vector<uint16_t> reest_asked;
    std::set<Link> pdcp_ent, rlc_ent, mac_ent;
    std::set<int> mac_rnti;
    std::map<int, Kid> gw_kids;
    std::map<uint32_t, Lent> lent;  // the carriers the gateway lent, by their sequence
    std::map<int, int> rlr_up;      // relay-link requests the gateway heard, by child
    std::vector<std::pair<int, uint32_t>> ends_heard;       // carrier ends: child, sequence
    std::set<std::tuple<int, int, int>> pdcp_meter;         // meter bearers PDCP added
    std::map<int, std::pair<uint32_t, int>> to_make;        // C-RNTI: equipment, relay link
    std::map<std::tuple<int, int, uint32_t>, int> ctx_gen;  // listed contexts: relay link
    std::map<std::pair<int, uint32_t>, int> rec_gen;        // records: relay link
    int own_gen = 0;  // the relay's own links, counted as each ends
    bool had_own = false;
    uint16_t last_own = 0;
    uint32_t timer_base = 0;
    int cur_step = -1;
    std::map<int, std::vector<std::vector<uint8_t>>> m6_sent, m8_sent;  // by the child's C-RNTI
    int gw_own = -1;
    int gw_own_meters = 0;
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

// A few hundred steps of a relay, its children and the gateway: the gateway's answers kept
// back, repeated, late or sent up a child's link, stale M8s with meters and without, children
// released by the gateway and their C-RNTIs given again at once, children that attach again,
// carriers lent, the MAC's releases and PDCP's meter additions answered late. After every step
// and once every timer has run out: nothing is left that the gateway does not know, every
// attach is answered, every entity given back, no timer runs and no carrier is held for a link
// that has gone, and each child is told to DDC once.
TEST_F(DeviceRrcMeet, SeededRandomWalkOfRelayChildrenAndTheGateway) {
    for (uint32_t seed = 7600; seed < 7620; ++seed) {
        SCOPED_TRACE(seed);
        rng.seed(seed);
        auto_air = false;
        uint32_t equip = 0x7000;
        auto connected = [&] {
            return rrc->m_ctxt != nullptr && rrc->m_ctxt->m_state == RRC_CONNECTED;
        };
        // A listed child's master link, picked at random; null when none.
        auto a_child = [&]() -> RrcContext* {
            std::vector<RrcContext*> m;
            for (RrcContext* c = rrc->m_rrcQueue.first(); c != nullptr;
                 c = MwQueue<RrcContext>::next_of(c))
                if (c->m_link == 0)
                    m.push_back(c);
            return m.empty() ? nullptr : m[pick(static_cast<uint32_t>(m.size()))];
        };
        // A seed's walk stops at its first failure; the next seed walks all the same.
        const auto failures = [] {
            return ::testing::UnitTest::GetInstance()
                ->current_test_info()
                ->result()
                ->total_part_count();
        };
        const int before = failures();
        for (int stepno = 0; stepno < 1000 && failures() == before; ++stepno) {
            cur_step = stepno;
            holding = pick(4) == 0;
            // The steps by weight: children attach, and the gateway's messages arrive, more often.
            static const int weighted[] = {0,  0,  1,  1,  1,  2,  2,  3,  3,  4,  5,
                                           6,  7,  7,  8,  9,  10, 10, 11, 12, 12, 13,
                                           13, 14, 14, 15, 15, 16, 17, 18, 19, 19};
            const int act =
                weighted[pick(static_cast<uint32_t>(sizeof(weighted) / sizeof(weighted[0])))];
            switch (act) {
                case 0:  // DDC asks an attach, now and then over a standing one
                    if (rrc->m_ctxt == nullptr || pick(8) == 0)
                        est_req(static_cast<uint8_t>(pick(3)));
                    break;
                case 1:  // a child asks, mostly of a connected relay
                    if (connected() || pick(4) == 0)
                        child_m5(++equip, static_cast<uint8_t>(pick(2)));
                    break;
                case 2:
                case 3:
                    if (!gw_out.empty()) {
                        const Air a = gw_out.front();
                        gw_out.pop_front();
                        deliver(a);
                    }
                    break;
                case 4: {  // a repeat of something the gateway sent before, perhaps long ago
                    if (sent_by_gw.empty())
                        break;
                    const Air& a = sent_by_gw[pick(static_cast<uint32_t>(sent_by_gw.size()))];
                    // A child's M6 or M8 is repeated while the child holds its C-RNTI: one of an
                    // earlier holder is a race no relay can tell.
                    RrcConnectionConfiguration m6;
                    MeterRegisterResponse m8;
                    if (!a.common && !a.bytes.empty() &&
                        a.bytes[0] == RRC_MSG_TYPE_CONN_CONFIGURATION &&
                        rrc_decode_pdu(m6, a.bytes.data(), a.bytes.size()) > 0) {
                        const auto k = gw_kids.find(m6.m_deviceConfig.m_crnti);
                        if (k == gw_kids.end() || k->second.equip != m6.m_equipmentId)
                            break;
                    }
                    if (!a.common && !a.bytes.empty() &&
                        a.bytes[0] == RRC_MSG_TYPE_METER_REGISTER_RSP &&
                        rrc_decode_pdu(m8, a.bytes.data(), a.bytes.size()) > 0 &&
                        static_cast<int>(m8.m_end_dev_rnti) != gw_own) {
                        m8.FreeMeters();
                        const auto k = gw_kids.find(m8.m_end_dev_rnti);
                        if (k == gw_kids.end() ||
                            (m8.m_numOfSuccMeter > 0 && k->second.m8 != a.bytes))
                            break;
                    }
                    m8.FreeMeters();
                    // A carrier command comes twice only while the carrier is lent.
                    RelayLinkRscCmd c;
                    if (!a.bytes.empty() && a.bytes[0] == RRC_MSG_TYPE__RELAY_LINK_RSC_CMD &&
                        rrc_decode_pdu(c, a.bytes.data(), a.bytes.size()) > 0 &&
                        lent.count(c.m_alloc_seq) == 0)
                        break;
                    deliver(a);
                    break;
                }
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
                case 6:  // lost on the air; a release command the gateway's RLC sends again, late
                    if (!gw_out.empty()) {
                        const Air a = gw_out.front();
                        gw_out.pop_front();
                        if (!a.bytes.empty() && a.bytes[0] == RRC_MSG_TYPE_DEV_RELEASE_COMMAND)
                            gw_out.push_back(a);
                        else
                            command_out(a);
                    }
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
                    if (connected() && pick(3) == 0) {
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
                case 10: {  // the gateway releases a child it holds connected, or the relay
                    if (gw_own < 0)
                        break;
                    std::vector<int> kids;
                    for (const auto& k : gw_kids)
                        if (k.second.connected && !k.second.released)
                            kids.push_back(k.first);
                    if (kids.empty() || pick(4) == 0) {
                        if (pick(2) == 0) {
                            RrcConnectionRelease rel;
                            rel.m_cause = static_cast<uint8_t>(1 + pick(2));
                            gateway_sends({false, static_cast<uint16_t>(gw_own), 1, encode(rel)});
                        }
                        break;
                    }
                    RrcDeviceReleaseCommand cmd;
                    cmd.m_relay_crnti = static_cast<uint16_t>(gw_own);
                    cmd.m_child_crnti =
                        static_cast<uint16_t>(kids[pick(static_cast<uint32_t>(kids.size()))]);
                    gw_kids[cmd.m_child_crnti].released = true;
                    gateway_sends({false, static_cast<uint16_t>(gw_own), 1, encode(cmd)});
                    break;
                }
                case 11: {  // a stale M8 for the relay or a child: with its meters, or none
                    if (gw_own < 0)
                        break;
                    // The relay's own M8 comes, and again while its meters are being added.
                    if (rrc->m_ctxt != nullptr && !connected() && gw_own_meters > 0 &&
                        rrc->m_ctxt->m_num_of_reg_meter > 0 && pick(2) == 0) {
                        const std::vector<uint8_t> own_m8 =
                            m8_for(static_cast<uint16_t>(gw_own), gw_own_meters, false);
                        const auto it =
                            std::find_if(gw_out.begin(), gw_out.end(),
                                         [&](const Air& x) { return x.bytes == own_m8; });
                        if (it == gw_out.end())
                            break;
                        gw_out.erase(it);
                        holding = true;
                        deliver({false, static_cast<uint16_t>(gw_own), 1, own_m8});
                        settle();
                        deliver({false, static_cast<uint16_t>(gw_own), 1, own_m8});
                        break;
                    }
                    RrcContext* c = pick(2) == 0 ? a_child() : nullptr;
                    const auto k = c != nullptr ? gw_kids.find(c->m_crnti) : gw_kids.end();
                    if (c != nullptr && k == gw_kids.end())
                        break;
                    const uint16_t dev = c != nullptr ? c->m_crnti : static_cast<uint16_t>(gw_own);
                    const bool failed = pick(2) == 0;
                    if (c != nullptr && !failed) {  // the child's own M8 again, if it had one
                        if (!k->second.m8.empty())
                            gateway_sends({false, static_cast<uint16_t>(gw_own), 1, k->second.m8});
                        break;
                    }
                    gateway_sends(
                        {false, static_cast<uint16_t>(gw_own), 1,
                         m8_for(dev, c != nullptr ? k->second.meters : gw_own_meters, failed)});
                    break;
                }
                case 12:  // an answer the lower layers kept back comes
                    if (!held.empty())
                        answer_held(pick(static_cast<uint32_t>(held.size())));
                    break;
                case 13: {  // the relay's MAC asks a carrier for a child, or ends one
                    RrcContext* c = a_child();
                    if (c == nullptr || !connected())
                        break;
                    if (pick(3) != 0)
                        ask_carrier(c->m_crnti, "step " + std::to_string(stepno));
                    else
                        end_carrier(c->m_crnti, "step " + std::to_string(stepno));
                    break;
                }
                case 19: {  // a connected child: its M7, its M8 or its carrier again, or its end
                    RrcContext* c = a_child();
                    if (c == nullptr || !connected() || c->m_state != RRC_CONNECTED ||
                        c->m_release_state != _rrc_no_releasing)
                        break;
                    const uint16_t cr = c->m_crnti;
                    const auto k = gw_kids.find(cr);
                    switch (pick(4)) {
                        case 0:  // it lost its M8 and repeats its M7
                            child_m7(cr);
                            break;
                        case 1: {  // the gateway's RLC sends its M8 again: nothing changes
                            if (k == gw_kids.end() || k->second.m8.empty())
                                break;
                            RrcContext* s1 = rrc->GetRrcContext(cr, 1, 0, __func__, __LINE__);
                            const auto before = std::make_pair(ctx_trace(c), ctx_trace(s1));
                            deliver({false, static_cast<uint16_t>(gw_own), 1, k->second.m8});
                            if (rrc->GetRrcContext(cr, 0, 0, __func__, __LINE__) == c &&
                                rrc->GetRrcContext(cr, 1, 0, __func__, __LINE__) == s1) {
                                EXPECT_EQ(std::make_pair(ctx_trace(c), ctx_trace(s1)), before)
                                    << "a repeated M8 changed connected child 0x" << std::hex << cr;
                            }
                            break;
                        }
                        case 2:  // a carrier command for it comes twice
                            for (const Air& a : sent_by_gw) {
                                RelayLinkRscCmd cmd;
                                if (!a.bytes.empty() &&
                                    a.bytes[0] == RRC_MSG_TYPE__RELAY_LINK_RSC_CMD &&
                                    rrc_decode_pdu(cmd, a.bytes.data(), a.bytes.size()) > 0 &&
                                    cmd.m_target_rnti == cr && lent.count(cmd.m_alloc_seq) != 0) {
                                    deliver(a);
                                    break;
                                }
                            }
                            break;
                        default: {  // a carrier asked for it, and the gateway ends it before
                            if (k == gw_kids.end() || k->second.released)
                                break;
                            ask_carrier(cr, "step " + std::to_string(stepno));
                            RrcDeviceReleaseCommand rel;
                            rel.m_relay_crnti = static_cast<uint16_t>(gw_own);
                            rel.m_child_crnti = cr;
                            k->second.released = true;
                            holding = true;
                            gw_out.push_front(
                                {false, static_cast<uint16_t>(gw_own), 1, encode(rel)});
                            sent_by_gw.push_back(gw_out.front());
                            for (int n = 0; n < 2 && !gw_out.empty(); ++n) {
                                const Air a = gw_out.front();
                                gw_out.pop_front();
                                deliver(a);
                                settle();
                            }
                            break;
                        }
                    }
                    break;
                }
                case 18: {  // a carrier lent, then the relay's own link fails and re-establishes
                    RrcContext* c = a_child();
                    if (c == nullptr || !connected())
                        break;
                    ask_carrier(c->m_crnti, "step " + std::to_string(stepno));
                    while (!gw_out.empty() && pick(4) != 0) {
                        const Air a = gw_out.front();
                        gw_out.pop_front();
                        deliver(a);
                        settle();
                    }
                    own_link_fails();
                    break;
                }
                case 14: {  // a child attaches again, its contexts still listed
                    RrcContext* c = a_child();
                    if (c != nullptr && connected())
                        child_m5(c->m_equipmentId, static_cast<uint8_t>(pick(2)));
                    break;
                }
                case 16: {  // the relay's own link ends while a child made again is released
                    // A child's old contexts are being released, its record waits for them.
                    bool again = false;
                    for (RrcContext* c = rrc->m_rrcQueue.first(); c != nullptr;
                         c = MwQueue<RrcContext>::next_of(c))
                        for (RrcTcrntiContext* t = rrc->m_tcrntiQueue.first(); t != nullptr;
                             t = MwQueue<RrcTcrntiContext>::next_of(t))
                            again |= c->m_is_equip_session_duplicated != 0 &&
                                     c->m_release_state != _rrc_no_releasing &&
                                     t->m_equipmentId == c->m_equipmentId;
                    if (!again || !connected())
                        break;
                    uint32_t again_equip = 0;
                    for (RrcContext* c = rrc->m_rrcQueue.first(); c != nullptr;
                         c = MwQueue<RrcContext>::next_of(c))
                        if (c->m_is_equip_session_duplicated != 0)
                            again_equip = c->m_equipmentId;
                    holding = true;
                    est_req(0);
                    settle();
                    holding = false;
                    const bool own_first = pick(2) == 0;
                    // The relay's own release is answered late, the child's first; or the relay's
                    // first, the relay attaches again (its C-RNTI perhaps the same) and the child
                    // asks again there before its old contexts are gone.
                    for (size_t i = held.size(); i-- > 0;)
                        if ((*static_cast<const uint16_t*>(held[i]->GetParam()) == gw_own) ==
                            own_first)
                            answer_held(i);
                    if (!own_first)
                        break;
                    settle();
                    est_req(static_cast<uint8_t>(pick(2)));
                    for (int n = 0; n < 40 && !connected(); ++n) {
                        settle();
                        if (gw_out.empty())
                            break;
                        const Air a = gw_out.front();
                        gw_out.pop_front();
                        deliver(a);
                    }
                    settle();
                    if (connected() && again_equip != 0)
                        child_m5(again_equip);
                    settle();
                    for (size_t i = held.size(); i-- > 0;)
                        answer_held(i);
                    break;
                }
                case 17: {  // a late answer of the MAC, of an attach step long done
                    if (pick(2) == 0) {
                        mac_rrc_common_config_rsp_t rsp = {};
                        give(MAC_RRC_COMMON_CONFIG_RSP, rsp);
                    } else {
                        mac_rrc_rach_cnf_t cnf = {0, 1, 0, 20, next_rnti++, {0, 0}};
                        give(MAC_RRC_RACH_CNF, cnf);
                    }
                    break;
                }
                default:
                    advance(500 + pick(20000));
                    break;
            }
            settle();
            expect_now("step " + std::to_string(stepno));
        }
        // All quiet: what the gateway still sends arrives, then every timer runs out.
        auto_air = true;
        holding = false;
        settle();
        expect_same_carriers("once quiet");
        pass(600000);
        expect_quiet("after the walk");
        // The next seed starts from a device that DDC asks nothing of.
        if (rrc->m_ctxt != nullptr) {
            out_of([&] { rrc->proc_rrc_pdcp_rnti_release_req_all(); });
            settle();
        }
        expect_quiet("released");
        gw_out.clear();
        sent_by_gw.clear();
        child_waits_m7.clear();
        child_answers_m6.clear();
        reest_asked.clear();
        gw_kids.clear();
        told.clear();
        gw_own = -1;
    }
}

}  // namespace
