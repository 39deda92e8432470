// Random access at the PHY boundary: scripted devices send their preambles, read M2 and M4
// from the shared channel, send Msg3 and M5 into the buffers the MAC armed, and the MAC's
// sessions, contexts and RLC's common-control PDUs follow.
#include <gtest/gtest.h>

#include <algorithm>

#include "mw_debug.h"
#include "phy_helpers.h"
#include "support/mac_air_device.h"

namespace {

// Bits appended MSB first, for the expected random-access messages.
struct Bits {
    std::vector<uint8_t> bytes;
    int n = 0;
    void Put(uint32_t v, int len) {
        for (int i = len - 1; i >= 0; i--, n++) {
            if (n % 8 == 0)
                bytes.push_back(0);
            if ((v >> i) & 1)
                bytes.back() = static_cast<uint8_t>(bytes.back() | (0x80 >> (n % 8)));
        }
    }
    // The bytes padded with zeros to size.
    std::vector<uint8_t> Sized(size_t size) const {
        std::vector<uint8_t> b(bytes);
        b.resize(size, 0);
        return b;
    }
};

struct ReestAnswer {
    bool answer = true;
    uint8_t result = rrc_reestablishment_success;
    int calls = 0;
    mac_rrc_reestablish_ind_t seen{};
};
ReestAnswer g_reest;

void rrc_reestablish(MwMsgBlock* ind) {
    g_reest.calls++;
    memcpy(&g_reest.seen, ind->GetParam(), sizeof(g_reest.seen));
    if (!g_reest.answer)
        return;
    rrc_mac_reestablish_rsp_t rsp{g_reest.seen.rnti, 0, g_reest.result, g_reest.seen.equip_id};
    (*Mac::Instance())->Func(request(RRC_MAC_REESTABLISH_RSP, rsp));
}

class MacRaLayer : public MacAirFixture {
protected:
    void SetUp() override {
        MacAirFixture::SetUp();
        g_reest = ReestAnswer{};
        MacPorts p = mac->ports();
        p.reestablish_ind = rrc_reestablish;
        mac->SetPorts(p);
    }
    void TearDown() override {
        EXPECT_TRUE(air.violations.empty()) << air.violations.front();
        MacAirFixture::TearDown();
    }
    // n connecting devices with shifts 3, 8, 13, ... and ids 0xA00000 + k.
    void Devices(int n) {
        for (int k = 0; k < n; k++) {
            AirRaDevice d;
            d.shift = static_cast<uint8_t>(3 + 5 * k);
            d.id = 0xA00000u + static_cast<uint32_t>(k);
            d.m5_pdu = {0x20, static_cast<uint8_t>(k), 0x77};
            air.ra.push_back(d);
        }
    }
    // The random-access messages read at (subframe, slot) on rb.
    std::vector<AirRaMessage> Msgs(int subframe, int rb) const {
        std::vector<AirRaMessage> out;
        for (const AirRaMessage& m : air.ra_msgs)
            if (m.subframe == subframe && m.rb == rb)
                out.push_back(m);
        return out;
    }
    std::vector<RlcStandIn::UlPdu> Ccch() const {
        std::vector<RlcStandIn::UlPdu> out;
        for (const RlcStandIn::UlPdu& p : rlc_pdus.ul)
            if (p.lc_type == lc_type_ccch)
                out.push_back(p);
        return out;
    }
    int Contexts() { return static_cast<int>(mac->GetContextPool()->Size()); }
    // Through the end of the cycle at (3, 0, 0).
    void RunCycle() { RunTo(3, 0, 1); }
};

TEST_F(MacRaLayer, DevicesConnectThroughM2Msg3M4AndM5) {
    Configure(2);
    Devices(3);
    air.ra[1].id_type = 1;
    air.ra[1].id = 0x12345678u;
    RunTo(2, 0, 0);
    // M2 bit for bit: more, shift, 3 reserved bits, session; zeros behind the last entry.
    const std::vector<AirRaMessage> m2 = Msgs(1, 0);
    ASSERT_EQ(m2.size(), 1u);
    EXPECT_EQ(m2[0].scramble, mac->m_config.gateway_id);
    ASSERT_EQ(static_cast<int>(m2[0].bytes.size()), TB(2, 1, 0));
    Bits e2;
    for (int i = 0; i < 3; i++) {
        e2.Put(i < 2, 1);
        e2.Put(air.ra[i].shift, 7);
        e2.Put(0, 3);
        e2.Put(static_cast<uint32_t>(i), 5);
    }
    EXPECT_EQ(m2[0].bytes, e2.Sized(m2[0].bytes.size()));
    // Msg3 on each session's carrier and RB: sessions 0, 1 on RB 0, session 2 on RB 1.
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(air.ra[i].msg3_sent) << i;
        EXPECT_EQ(air.ra[i].carrier, i % 2);
        EXPECT_EQ(air.ra[i].rb, i / 2);
        EXPECT_EQ(mac->m_rach.session[i].state, MAC_STATE_M4);
        MacContext* c = mac->GetContext(mac->m_rach.session[i].rnti);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->master->state, MAC_STATE_M3);
    }
    RunTo(3, 0, 0);
    // M4: one 48-bit entry per session, the id's low 24 bits, the new RNTI and the power code.
    const std::vector<AirRaMessage> m4 = Msgs(2, 0);
    ASSERT_EQ(m4.size(), 1u);
    ASSERT_EQ(static_cast<int>(m4[0].bytes.size()), TB(2, 2, 0));
    Bits e4;
    for (int i = 0; i < 3; i++) {
        e4.Put(i < 2, 1);
        e4.Put(static_cast<uint32_t>(i), 5);
        e4.Put(0, 1);
        e4.Put(air.ra[i].id_type, 1);
        e4.Put(air.ra[i].id & 0xFFFFFFu, 24);
        e4.Put(air.ra[i].rnti, 10);
        e4.Put(static_cast<uint32_t>(Get_M4_TPC(-60)) & 0xF, 4);
        e4.Put(0, 2);
    }
    EXPECT_EQ(m4[0].bytes, e4.Sized(m4[0].bytes.size()));
    EXPECT_TRUE(Msgs(2, 2).empty());
    // M5 connects each device and hands its common-control PDU to RLC.
    const std::vector<RlcStandIn::UlPdu> ccch = Ccch();
    ASSERT_EQ(ccch.size(), 3u);
    for (int i = 0; i < 3; i++) {
        const uint16_t r = air.ra[i].rnti;
        EXPECT_TRUE(air.ra[i].m5_sent);
        EXPECT_EQ(mac->GetContext(r)->master->state, MAC_STATE_M5);
        EXPECT_EQ(ccch[i].rnti, r);
        EXPECT_EQ(ccch[i].lc_id, 0);
        EXPECT_EQ(ccch[i].bytes.size(), static_cast<size_t>(TB(1, 1, 0)));
        EXPECT_EQ(ccch[i].bytes[1], i);
        EXPECT_EQ(mac->m_rach.session[i].state, 0);
    }
    RunCycle();
    EXPECT_EQ(Contexts(), 3);
    EXPECT_EQ(mac->m_rach.numOfRaDevice, 0);
    EXPECT_EQ(mac->resource_log.rach[0], 3);
}

// A second preamble report after the response of the cycle went out writes over no session:
// the devices in Msg3 and M4 connect, and no context is left behind at the end of the cycle.
TEST_F(MacRaLayer, ASecondPreambleReportInOneCycleLosesNoSession) {
    Configure(2);
    Devices(2);
    RunTo(2, 0, 0);  // Msg3 gave each session a context; M4 has gone out, M5 is due at (2,1)
    ASSERT_EQ(Contexts(), 2);
    uint8_t late[] = {40, 41, 42};
    {
        MwLockGuard lock(g_qphy_mutex);
        mac->RxRACH_ind(3, late);
    }
    RunCycle();
    for (const AirRaDevice& d : air.ra) {
        ASSERT_TRUE(d.m5_sent);
        ASSERT_NE(mac->GetContext(d.rnti), nullptr);
        EXPECT_EQ(mac->GetContext(d.rnti)->master->state, MAC_STATE_M5);
    }
    EXPECT_EQ(Ccch().size(), 2u);
    EXPECT_EQ(Contexts(), 2);
    EXPECT_EQ(mac->m_rach.numOfRaDevice, 0);
}

TEST_F(MacRaLayer, PreamblesFillAtMostFourSessionsPerCarrier) {
    struct Case {
        int num_ch, reported;
        std::vector<uint8_t> extra;
        int sessions;
    };
    const Case cases[] = {{6, 30, {}, 24}, {2, 30, {}, 8}, {2, 3, {200, 128}, 3}, {1, 2, {}, 2}};
    for (const Case& c : cases) {
        mac->m_config.num_ch = static_cast<uint8_t>(c.num_ch);
        mac->m_rach.Clear();
        std::vector<uint8_t> shifts;
        for (int i = 0; i < c.reported; i++)
            shifts.push_back(static_cast<uint8_t>(i));
        shifts.insert(shifts.begin(), c.extra.begin(), c.extra.end());
        mac->RxRACH_ind(static_cast<uint8_t>(shifts.size()), shifts.data());
        EXPECT_EQ(mac->m_rach.numOfRaDevice, c.sessions) << c.num_ch;
        EXPECT_EQ(mac->m_rach.state, MAC_STATE_M1);
        const MacRachSession& last = mac->m_rach.session[c.sessions - 1];
        EXPECT_EQ(last.start_carrier, (c.sessions - 1) % c.num_ch);
        EXPECT_EQ(last.start_rb, (c.sessions - 1) / c.num_ch);
        // Shift indexes beyond the response's 7 bits are nobody's.
        for (int i = 0; i < c.sessions; i++)
            EXPECT_LT(mac->m_rach.session[i].raShiftIndex, 128);
    }
    mac->m_rach.Clear();
    mac->RxRACH_ind(4, nullptr);
    EXPECT_EQ(mac->m_rach.numOfRaDevice, 0);
}

TEST_F(MacRaLayer, ThirteenDevicesOnSixCarriersAreAnsweredInTwoBatches) {
    Configure(6);
    Devices(13);
    // Session 12's Msg3 and M5 on block 2 are indicated at interval 0 of the slot after theirs:
    // the Msg3 after the first batch went out, the M5 just before the cycle ends.
    RunTo(3, 0, 1);
    const std::vector<AirRaMessage> first = Msgs(2, 0), second = Msgs(2, 2);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // The first batch's last entry (session 11) has more 0 though session 12 waits in M3.
    BitOperation bits(first[0].bytes.data(), first[0].bytes.size(), 0);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(bits.Unpack(1), i < 11 ? 1u : 0u) << i;
        EXPECT_EQ(bits.Unpack(5), static_cast<uint32_t>(i));
        bits.Next(42);
    }
    for (size_t k = 12 * 6; k < first[0].bytes.size(); k++)
        EXPECT_EQ(first[0].bytes[k], 0) << k;
    BitOperation b2(second[0].bytes.data(), second[0].bytes.size(), 0);
    EXPECT_EQ(b2.Unpack(1), 0u);
    EXPECT_EQ(b2.Unpack(5), 12u);
    EXPECT_EQ(Ccch().size(), 13u);
    for (const AirRaDevice& d : air.ra)
        EXPECT_EQ(mac->GetContext(d.rnti)->master->state, MAC_STATE_M5);
}

struct FaultCase {
    const char* name;
    bool miss_msg3, msg3_crc, miss_m5, m5_crc;
};

class MacRaFaults : public MacRaLayer, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(MacRaFaults, ADeviceThatFailsAStepLeavesNoSessionOrContext) {
    const FaultCase& c = GetParam();
    Configure(2);
    Devices(2);
    air.ra[0].miss_msg3 = c.miss_msg3;
    air.ra[0].msg3_crc = c.msg3_crc;
    air.ra[0].miss_m5 = c.miss_m5;
    air.ra[0].m5_crc = c.m5_crc;
    RunCycle();
    EXPECT_EQ(air.ra[0].got_m4, !(c.miss_msg3 || c.msg3_crc));
    // The other device is unharmed.
    ASSERT_EQ(Ccch().size(), 1u);
    EXPECT_EQ(Ccch()[0].rnti, air.ra[1].rnti);
    EXPECT_EQ(Contexts(), 1);
    for (const MacRachSession& s : mac->m_rach.session)
        EXPECT_EQ(s.state, 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, MacRaFaults,
                         ::testing::Values(FaultCase{"msg3_missed", true, false, false, false},
                                           FaultCase{"msg3_crc", false, true, false, false},
                                           FaultCase{"m5_missed", false, false, true, false},
                                           FaultCase{"m5_crc", false, false, false, true}),
                         [](const ::testing::TestParamInfo<FaultCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(MacRaLayer, AConnectionThatNeverGetsItsM4LosesItsContextAtTheEndOfTheCycle) {
    Configure(2);
    Devices(1);
    RunTo(1, 1, 1);
    // The PHY receives Msg3, but the tick (1,1,1) is missed: the session stays in M3.
    air.ReceiveShared(0, 1, 1, kNumRb);
    ASSERT_EQ(mac->m_rach.session[0].state, MAC_STATE_M3);
    subframe_ = 2;
    slot_ = 0;
    sel_ = 0;
    RunCycle();
    EXPECT_EQ(Contexts(), 0);
    EXPECT_TRUE(Msgs(2, 0).empty());
}

TEST_F(MacRaLayer, AMissedEndOfCycleStillEndsIt) {
    Configure(2);
    Devices(1);
    air.ra[0].miss_m5 = true;
    RunTo(2, 1, 0);
    ASSERT_EQ(mac->m_rach.session[0].state, MAC_STATE_M4);
    // Silence: the M5 reception is never indicated, and the tick (3,0,0) is missed.
    Run(1);
    for (QPHY_USCH_PARA& u : phy_global().PHY_RxInfo[table_entry(2, 1)].usch_para)
        u.en_sch = 0;
    Run(1);
    {
        MwLockGuard lock(g_qphy_mutex);
        mac->Slot_ind(0, 0, 3, 0, 1);
    }
    EXPECT_EQ(mac->m_rach.numOfRaDevice, 0);
    EXPECT_EQ(mac->m_rach.session[0].state, 0);
    EXPECT_EQ(Contexts(), 0);
}

struct ReestCase {
    const char* name;
    bool has_context;
    bool rrc_answers;
    uint8_t rrc_result;
    uint8_t reject_switch;
    uint8_t expected;
};

class MacRaReestablish : public MacRaLayer, public ::testing::WithParamInterface<ReestCase> {};

TEST_P(MacRaReestablish, RrcDecidesTheResultThatM4Carries) {
    const ReestCase& c = GetParam();
    Configure(2);
    const uint16_t old = c.has_context ? Device(MAC_STATE_CONNECTED, 0) : 0x155;
    g_reest.answer = c.rrc_answers;
    g_reest.result = c.rrc_result;
    mac->isReestReject = c.reject_switch;
    // A value left by an earlier cycle decides nothing.
    mac->m_rach.session[0].reestablish_result = static_cast<char>(1 - c.expected);
    AirRaDevice d;
    d.shift = 9;
    d.reestablish = true;
    d.cause = 2;
    d.old_rnti = old;
    d.equip_id = 0xCAFE0001u;
    d.m5_pdu = {0x41, 0x42};
    air.ra.push_back(d);
    RunTo(2, 0, 1);
    ASSERT_EQ(g_reest.calls, 1);
    EXPECT_EQ(g_reest.seen.rnti, old);
    EXPECT_EQ(g_reest.seen.equip_id, 0xCAFE0001u);
    EXPECT_EQ(g_reest.seen.cause, 2);
    EXPECT_EQ(g_reest.seen.is_mac_ctxt_exist, c.has_context ? 1 : 0);
    ASSERT_TRUE(air.ra[0].got_m4);
    EXPECT_EQ(air.ra[0].rnti, old);
    EXPECT_EQ(air.ra[0].m4_result, c.expected);
    // A rejected device gets no M5 reception.
    EXPECT_EQ(mac->macTxRxBuff[2][1].rx_mblk != nullptr, c.expected == 0);
    RunCycle();
    EXPECT_EQ(Ccch().size(), c.expected == 0 ? 1u : 0u);
    EXPECT_EQ(Contexts(), c.has_context ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MacRaReestablish,
    ::testing::Values(
        ReestCase{"accepted", true, true, rrc_reestablishment_success, 0, 0},
        ReestCase{"rejected_by_rrc", true, true, rrc_reestablishment_reject, 0, 1},
        ReestCase{"rejected_by_switch", true, true, rrc_reestablishment_success, 1, 1},
        ReestCase{"no_answer_with_context", true, false, 0, 0, 0},
        ReestCase{"no_answer_without_context", false, false, 0, 0, 1},
        ReestCase{"accepted_without_context", false, true, rrc_reestablishment_success, 0, 0}),
    [](const ::testing::TestParamInfo<ReestCase>& i) { return std::string(i.param.name); });

TEST_F(MacRaLayer, Msg3WithEveryRntiTakenGetsNoM4AndLeaksNothing) {
    Configure(2);
    std::vector<uint16_t> taken;
    while (MacContext* c = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0))
        taken.push_back(c->rnti);
    ASSERT_GT(taken.size(), 999u);
    Devices(1);
    RunCycle();
    EXPECT_TRUE(air.ra[0].msg3_sent);
    EXPECT_FALSE(air.ra[0].got_m4);
    EXPECT_TRUE(Msgs(2, 0).empty());
    EXPECT_EQ(mac->m_rach.session[0].state, 0);
    EXPECT_EQ(Contexts(), static_cast<int>(taken.size()));
}

// The C-RNTIs free in the MAC are all held by RRC's contexts being released: a new device is
// refused as at a full table, with its line, until RRC's context of one is gone.
bool g_rrc_holds_all = true;
bool rrc_holds_released(uint16_t) {
    return g_rrc_holds_all;
}

TEST_F(MacRaLayer, Msg3WhileRrcHoldsEveryFreeRntiGetsNoM4) {
    Configure(2);
    MacPorts p = mac->ports();
    p.rrc_holds = rrc_holds_released;
    mac->SetPorts(p);
    g_rrc_holds_all = false;
    std::vector<uint16_t> taken;
    while (MacContext* c = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0))
        taken.push_back(c->rnti);
    ASSERT_GT(taken.size(), 999u);
    // Ten devices released in the MAC; RRC's contexts of them are still there.
    g_rrc_holds_all = true;
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(mac->ReleaseContext(taken[static_cast<size_t>(i)]), 0);
    Devices(1);
    // Refused where a full table is ("RxSCH_ind] MacContext Assign Fail").
    RunCycle();
    EXPECT_TRUE(air.ra[0].msg3_sent);
    EXPECT_FALSE(air.ra[0].got_m4);
    EXPECT_TRUE(Msgs(2, 0).empty());
    EXPECT_EQ(Contexts(), static_cast<int>(taken.size()) - 10);
    // RRC's contexts are gone: the next random access gets one of those C-RNTIs.
    g_rrc_holds_all = false;
    MacContext* c = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(std::find(taken.begin(), taken.begin() + 10, c->rnti), taken.begin() + 10);
    p.rrc_holds = nullptr;
    mac->SetPorts(p);
}

TEST_F(MacRaLayer, AMsg3TooShortForItsFieldsIsAFailedMsg3) {
    Configure(2);
    Devices(1);
    RunTo(1, 1, 1);
    QPHY_USCH_PARA* msg3 = nullptr;
    for (QPHY_USCH_PARA& u : phy_global().PHY_RxInfo[table_entry(1, 1)].usch_para)
        if (u.en_sch)
            msg3 = &u;
    ASSERT_NE(msg3, nullptr);
    msg3->en_sch = 0;
    // A 32-bit id announced, but the PHY reports 2 bytes.
    const uint8_t head[] = {0x40, 0x12, 0x34, 0x56, 0x78};
    memcpy(msg3->ptr_tb8, head, sizeof(head));
    mac->RxSCH_ind(msg3->handle, 0, 2, -60, -80);
    EXPECT_EQ(mac->m_rach.session[0].state, 0);
    EXPECT_EQ(Contexts(), 0);
    RunCycle();
    EXPECT_TRUE(Msgs(2, 0).empty());
}

TEST_F(MacRaLayer, AReplayLeavesAGoodMsg3Alone) {
    Configure(2);
    Devices(1);
    RunTo(1, 1, 1);
    air.ReceiveShared(0, 1, 1, kNumRb);  // Msg3 good, then the ticks (1,1,1) and (2,0,0) are missed
    const uint16_t r = mac->m_rach.session[0].rnti;
    subframe_ = 2;
    slot_ = 0;
    sel_ = 1;
    Run(1);
    EXPECT_EQ(mac->m_rach.session[0].state, MAC_STATE_M3);
    ASSERT_NE(mac->GetContext(r), nullptr);
    RunCycle();
    EXPECT_EQ(mac->GetContext(r), nullptr);
}

}  // namespace
