// The uplink loop at the PHY boundary: devices queued for the uplink are granted the next slot
// (one device per carrier from the highest down), the control channel announces each grant with
// the kept power and timing commands, the stand-in devices send on the granted RBs and the
// result comes back in the ACK bitmap of the slot after.
#include <gtest/gtest.h>

#include "phy_helpers.h"
#include "support/mac_air_device.h"
#include "support/mac_rrc_tables.h"

namespace {

class MacUlLayer : public MacAirFixture {
protected:
    // A connected device with bytes to send, queued for the uplink.
    uint16_t UlDevice(int32_t bytes = 32) {
        const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
        MwLockGuard lock(g_qphy_mutex);
        EXPECT_EQ(mac->AppendScheduling(MAC_SCH_UL, r, bytes), 0);
        return r;
    }
    MacContext* Ctx(uint16_t rnti) { return mac->GetContext(rnti); }
    // The grants waiting in the receive chain of (subframe, slot).
    std::vector<MacSchBuff> GrantsOf(int subframe, int slot) {
        std::vector<MacSchBuff> out;
        for (MwMsgBlock* m = mac->macTxRxBuff[subframe][slot].rx_mblk; m; m = m->GetCont()) {
            const MacSchBuff* s = static_cast<const MacSchBuff*>(m->GetParam());
            if (s && s->type == SCH_ON_DEMAND)
                out.push_back(*s);
        }
        return out;
    }
    void WireRrcTables() { tables.Wire(mac); }
    void TearDown() override {
        RrcTables::Current() = nullptr;
        MacAirFixture::TearDown();
    }
    void Sr(uintptr_t handle, std::vector<uint8_t> shifts, int num = -1) {
        MwLockGuard lock(g_qphy_mutex);
        mac->RxSR_ind(handle, static_cast<uint8_t>(num < 0 ? shifts.size() : num), shifts.data());
    }
    void Cqi(uintptr_t rnti, int time_dir, int sig, int nos = -80, uint8_t cqi = 10) {
        int str[3] = {1, 2, 3};
        MwLockGuard lock(g_qphy_mutex);
        mac->RxCQI_ind(rnti, cqi, time_dir, str, sig, nos);
    }
    RrcTables tables;
    std::vector<QPHY_USCH_PARA> ReceptionsOf(uint16_t rnti) {
        std::vector<QPHY_USCH_PARA> out;
        for (const QPHY_USCH_PARA& u : air.usch_seen)
            if (static_cast<uint16_t>(u.cinit_scr) == rnti)
                out.push_back(u);
        return out;
    }
};

TEST_F(MacUlLayer, RequestIsGrantedAnnouncedReceivedAndAcknowledged) {
    Configure(2);
    const uint16_t r = UlDevice(32);
    {
        MwLockGuard lock(g_qphy_mutex);
        Ctx(r)->master_common->tpc = 7;
        Ctx(r)->master_common->time_advance = 1;
        Ctx(r)->master_common->rx_phr = 10;
    }
    for (int i = 0; i < mac->maxScheduledRB; i++)
        air.ul_script[r].push_back(AirUlSegment{0, {}});
    RunTo(0, 1, 1);  // the tick (0,1,0) granted (1,0) and announced it
    const std::vector<MacSchBuff> g = GrantsOf(1, 0);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].rnti, r);
    EXPECT_EQ(g[0].sptr_car, 1);
    EXPECT_EQ(g[0].sptr_rb, 0);
    EXPECT_EQ(g[0].size_rb, mac->maxScheduledRB);
    EXPECT_EQ(g[0].seg_num, mac->maxScheduledRB);
    EXPECT_EQ(g[0].tpc, 7);
    EXPECT_EQ(g[0].ta, 1);
    ASSERT_GE(air.last_cch.num_dci0, 1);
    const _dci0& d = air.last_cch.dci0[0];
    EXPECT_EQ(d.rnti, r);
    EXPECT_EQ(d.tpc, 7);
    EXPECT_EQ(d.start_car, 1);
    EXPECT_EQ(d.size_rb, mac->maxScheduledRB);
    {
        MwLockGuard lock(g_qphy_mutex);
        MacCommonContext* c = Ctx(r)->master_common;
        EXPECT_EQ(c->tpc, 5);
        EXPECT_EQ(c->time_advance, 0);
        EXPECT_EQ(c->rx_phr, 10 - tpc_table[7]);
        EXPECT_EQ(Ctx(r)->master->_rxRemainedLength, 0);
    }
    RunTo(1, 1, 1);  // received at (1,0), acknowledged on the channel of (1,1)
    const std::vector<QPHY_USCH_PARA> rx = ReceptionsOf(r);
    ASSERT_EQ(rx.size(), static_cast<size_t>(mac->maxScheduledRB));
    for (size_t i = 0; i < rx.size(); i++) {
        EXPECT_EQ(rx[i].sptr_car, 1);
        EXPECT_EQ(rx[i].size_rb, 1);
    }
    // The whole transport block was good: nothing remains, the device left the queue.
    EXPECT_EQ(mac->sched.ul_sr_q.count(), 0u);
    EXPECT_FALSE(Ctx(r)->master->rx_arq.IsRun());
    EXPECT_TRUE(air.violations.empty()) << air.violations.front();
}

TEST_F(MacUlLayer, SixCarriersGrantSixOfEightDevicesFromTheHighestCarrierDown) {
    Configure(6);
    std::vector<uint16_t> devs;
    for (int i = 0; i < 8; i++)
        devs.push_back(UlDevice(500));
    RunTo(0, 1, 1);
    const std::vector<MacSchBuff> g = GrantsOf(1, 0);
    ASSERT_EQ(g.size(), 6u);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(g[i].rnti, devs[i]);
        EXPECT_EQ(g[i].sptr_car, 5 - i);
        EXPECT_EQ(g[i].ack_pos_index, i);
        EXPECT_LE(g[i].size_rb, mac->maxScheduledRB);
    }
    // Wait: devices queued - 1, capped by sessions / carriers (8 / 6).
    MwLockGuard lock(g_qphy_mutex);
    EXPECT_EQ(Ctx(devs[0])->master_common->ul_wait_count, 1);
    EXPECT_EQ(mac->sched.ul_sr_q.count(), 8u);
}

// Two carriers: their control channel names any run (one carrier's names only three).
TEST_F(MacUlLayer, GrantKeepsToTheFirstFreeRunAndMaxScheduledRb) {
    Configure(2);
    const uint16_t r = UlDevice(500);
    {
        MwLockGuard lock(g_qphy_mutex);
        mac->rbTable.GetRB_Info(1, 0, 1)->ulRB[1] = 1;
    }
    RunTo(0, 1, 1);
    std::vector<MacSchBuff> g = GrantsOf(1, 0);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].sptr_rb, 0);
    EXPECT_EQ(g[0].size_rb, 1);
    mac->maxScheduledRB = 2;
    RunTo(1, 0, 1);
    g = GrantsOf(1, 1);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].rnti, r);
    EXPECT_EQ(g[0].size_rb, 2);
}

TEST_F(MacUlLayer, FailedTwoRbReceptionIsRepeatedOnRbsTwoAndThree) {
    Configure(1);
    mac->maxScheduledRB = 2;
    const uint16_t r = UlDevice(32);
    for (int i = 0; i < 2; i++)
        air.ul_script[r].push_back(AirUlSegment{1, {}});
    RunTo(1, 1, 0);  // granted at (0,1,0), failed at (1,0)
    RunTo(1, 1, 1);
    const std::vector<MacSchBuff> g = GrantsOf(2, 0);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].rnti, r);
    EXPECT_EQ(g[0].sptr_rb, 2);
    EXPECT_EQ(g[0].size_rb, 2);
    EXPECT_EQ(g[0].sv, 1);
}

// With one carrier the control channel names only 4 RBs from RB 0, 3 from RB 1 and 2 from
// RB 2: every grant is one of them, the largest that fits, and what the device reads is what
// the MAC listens on; a run that holds none of them gets no grant.
struct OneCarrierCase {
    const char* name;
    uint8_t max_rb;
    uint8_t taken;          // RBs of the granted slot already taken, bit i for RB i
    uint8_t retx;           // size of a failed process to repeat; 0: new data
    int start_rb, size_rb;  // the grant; size 0: none
};

class MacUlOneCarrier : public MacUlLayer, public ::testing::WithParamInterface<OneCarrierCase> {};

TEST_P(MacUlOneCarrier, GrantsAreShapesTheControlChannelCanName) {
    const OneCarrierCase& c = GetParam();
    Configure(1);
    mac->maxScheduledRB = c.max_rb;
    const uint16_t r = UlDevice(500);
    RunTo(0, 1, 0);  // the next tick grants (1,0)
    {
        MwLockGuard lock(g_qphy_mutex);
        RB_Info* rb = mac->rbTable.GetRB_Info(1, 0, 0);
        ASSERT_NE(rb, nullptr);
        for (int i = 0; i < MAC_NUM_RB; i++)
            rb->ulRB[i] = (c.taken >> i) & 1;
        if (c.retx) {
            MacARQ& arq = mac->GetContext(r)->master->rx_arq;
            mac_arq_info_t* p = arq.Run(1, c.retx, 2, c.retx, nullptr);
            ASSERT_NE(p, nullptr);
            arq.RxNACK(p->pid);
            ASSERT_NE(arq.Run(1, 4, 2, 4, nullptr), nullptr);  // no room for new data
        }
    }
    Run(1);
    const std::vector<MacSchBuff> g = GrantsOf(1, 0);
    if (c.size_rb == 0) {
        EXPECT_TRUE(g.empty());
        EXPECT_EQ(air.last_cch.num_dci0, 0);
        EXPECT_NE(mac->sched.Find(MAC_SCH_UL, r), nullptr);  // still waiting
        return;
    }
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].sptr_rb, c.start_rb);
    EXPECT_EQ(g[0].size_rb, c.size_rb);
    EXPECT_EQ(g[0].seg_num, c.retx ? c.retx : c.size_rb);
    ASSERT_EQ(air.last_cch.num_dci0, 1);
    EXPECT_EQ(air.last_cch.dci0[0].rnti, r);
    EXPECT_EQ(air.last_cch.dci0[0].start_rb, g[0].sptr_rb);
    EXPECT_EQ(air.last_cch.dci0[0].size_rb, g[0].size_rb);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MacUlOneCarrier,
    ::testing::Values(
        OneCarrierCase{"whole", 4, 0, 0, 0, 4}, OneCarrierCase{"at_most_three", 3, 0, 0, 1, 3},
        OneCarrierCase{"at_most_two", 2, 0, 0, 2, 2}, OneCarrierCase{"at_most_one", 1, 0, 0, 0, 0},
        OneCarrierCase{"one_msg3", 4, 0x1, 0, 1, 3}, OneCarrierCase{"two_msg3", 4, 0x3, 0, 2, 2},
        OneCarrierCase{"three_msg3", 4, 0x7, 0, 0, 0}, OneCarrierCase{"top_taken", 4, 0x8, 0, 0, 0},
        OneCarrierCase{"retx_two_behind_one_taken", 4, 0x1, 2, 2, 2},
        OneCarrierCase{"retx_three", 4, 0, 3, 1, 3}, OneCarrierCase{"retx_one", 4, 0, 1, 0, 0}),
    [](const ::testing::TestParamInfo<OneCarrierCase>& i) { return std::string(i.param.name); });

TEST_F(MacUlLayer, MeteringModeGrantsTheFirstSlotOfTheNextFrameOverTheSpsSubframes) {
    Configure(1, AMI_Mode);
    RunTo(4, 1, 0);
    const uint16_t r = UlDevice(500);
    Run(1);
    const std::vector<MacSchBuff> g = GrantsOf(0, 0);
    ASSERT_GE(g.size(), 1u);
    EXPECT_EQ(g.back().rnti, r);
    ASSERT_GE(air.last_cch.num_dci0, 1);
    EXPECT_EQ(air.last_cch.dci0[0].rnti, r);
    EXPECT_TRUE(GrantsOf(5, 0).empty());
}

TEST_F(MacUlLayer, SrPolledForTheNextSlotQueuesItsDevice) {
    Configure(2);
    WireRrcTables();
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
    const uint16_t early = Device(MAC_STATE_M4, 0);
    // Twelve records of (1,0): eleven are polled; one record without shifts is not.
    for (int i = 0; i < 13; i++) {
        SrResource& s = tables.sr[i];
        s.m_sf = i < 12 ? 1 : 2;
        s.m_slot = 0;
        s.m_location = static_cast<uint8_t>(i % 2);
        s.m_carrier = static_cast<uint8_t>(i / 2 % 6);
        s.m_numOfShift = i == 1 ? 0 : 2;
    }
    tables.sr[0].m_srShift[3].m_used = 1;
    tables.sr[0].m_srShift[3].m_crnti = r;
    tables.sr[0].m_srShift[4].m_used = 1;
    tables.sr[0].m_srShift[4].m_crnti = early;
    RunTo(0, 1, 1);
    Run(1);  // (0,1,1) polls (1,0)
    const QPHY_RX_INFO& rx = phy_global().PHY_RxInfo[table_entry(1, 0)];
    int armed = 0;
    for (const QPHY_SR_PARA& p : rx.sr_para)
        armed += p.en_sr ? 1 : 0;
    EXPECT_EQ(armed, 10);
    EXPECT_EQ(rx.sr_para[0].handle, reinterpret_cast<uintptr_t>(&tables.sr[0]));
    const uintptr_t h = reinterpret_cast<uintptr_t>(&tables.sr[0]);
    // Shift 24 would be read from the next record: its bytes there read as a used shift of r,
    // so a read past the 24 would queue r.
    SrShift beyond;
    beyond.m_used = 1;
    beyond.m_crnti = r;
    uint8_t* past =
        reinterpret_cast<uint8_t*>(&tables.sr[0].m_srShift[0]) + SR_NUM_SHIFT * sizeof(SrShift);
    memcpy(past, &beyond, sizeof(beyond));
    // Foreign handles, shifts beyond the 24 and counts above 24 change nothing.
    Sr(reinterpret_cast<uintptr_t>(&tables.sr[12]), {3});
    Sr(h + 1, {3});
    Sr(h, {3, 200}, 250);
    Sr(h, {24, 255});
    EXPECT_EQ(mac->sched.ul_sr_q.count(), 0u);
    // The device before M5 and an unused shift are not queued.
    Sr(h, {4, 9, 3});
    ASSERT_EQ(mac->sched.ul_sr_q.count(), 1u);
    EXPECT_EQ(mac->sched.ul_sr_q.first()->rnti, r);
    EXPECT_EQ(mac->GetContext(r)->master->_rxRemainedLength, 32);
}

TEST_F(MacUlLayer, CqiPolledAndAcknowledgedWithTimingAndPower) {
    Configure(2);
    WireRrcTables();
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
    CqiResource& res = tables.cqi[0];
    res.m_used = 1;
    res.m_frame = 0;
    res.m_sf = 1;
    res.m_slot = 0;
    res.m_location = 1;
    res.m_carrier = 1;
    res.m_crnti = r;
    MacMasterContext* m = mac->GetContext(r)->master;
    MacCommonContext* c = mac->GetContext(r)->master_common;
    m->cqi.carrier = 1;
    m->cqi.loc = 1;
    m->cqi.max_cqi_cnt = 3;
    RunTo(0, 1, 1);
    Run(1);  // (0,1,1) polls (1,0)
    const QPHY_CQI_PARA& q = phy_global().PHY_RxInfo[table_entry(1, 0)].cqi_para[3];
    EXPECT_TRUE(q.en_cqi);
    EXPECT_EQ(q.handle, r);
    EXPECT_EQ(c->ul_rx_time, mac_slot_index(0, 1, 0));

    // At (1,0): acknowledged on the channel of (1,1).
    RunTo(1, 0, 1);
    c->rx_phr = 10;
    Cqi(r, -5, -60);         // TPC 5: the headroom stays
    Cqi(r, -5, -100, -120);  // TPC 15: 21 dB lower, not below 0
    mac->is_stop_ta = 1;
    Cqi(r, -5, -60);
    const MacTxRxBuff& b = mac->macTxRxBuff[1][1];
    ASSERT_EQ(b.num_cqi_ack, 3);
    EXPECT_EQ(b.cqi_ack[0].dev_id, r);
    EXPECT_EQ(b.cqi_ack[0].idx, 3);
    EXPECT_EQ(b.cqi_ack[0].ta_tpc, 0x25);
    EXPECT_EQ(b.cqi_ack[1].ta_tpc, 0x2F);
    EXPECT_EQ(b.cqi_ack[2].ta_tpc, 0x15);
    EXPECT_EQ(c->rx_phr, 0);
    EXPECT_EQ(c->time_advance, 0);
    EXPECT_EQ(c->str_output[2], 3);

    // At most ten acknowledgements a slot; handles beyond the RNTIs reach no device.
    for (int i = 0; i < 10; i++)
        Cqi(r, 0, -60);
    EXPECT_EQ(b.num_cqi_ack, 10);
    Cqi(0x10000u + r, 0, -60);
    EXPECT_EQ(b.num_cqi_ack, 10);

    // Negative UL SNR: the fourth in a row tells RRC, and the count starts again.
    c->rx_phr = 40;
    for (int i = 0; i < 4; i++)
        Cqi(r, 3, -90, -80);
    const auto reports = rrc.Records<mac_rrc_report_ind_t>(MAC_RRC_REPORT_IND);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rnti, r);
    EXPECT_EQ(reports[0].cause, Cqi_Over);
    EXPECT_EQ(m->cqi.fail_count, 0);
    EXPECT_EQ(c->rx_phr, 40);
}

TEST_F(MacUlLayer, SpsSlotsReceiveFiveRbsOnEachCarrierRrcNames) {
    Configure(3, AMI_Mode);
    WireRrcTables();
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
    tables.sps.info[0] = sps_reosurce_info_t{r, 2, 1, 1, 0, 0, 0};
    tables.sps.info[1] = sps_reosurce_info_t{0x3E0, 2, 1, 1, 0, 0, 0};  // no such device
    tables.sps.info[2] = sps_reosurce_info_t{r, 3, 1, 1, 0, 0, 0};
    air.ul_script[r].push_back(AirUlSegment{0, {}});
    RunTo(5, 0, 0);
    EXPECT_TRUE(tables.sps_asked.empty());  // only the SPS subframes are asked
    Run(2);                                 // sel 0 requests, sel 1 receives blocks 0-1
    ASSERT_EQ(tables.sps_asked.size(), 1u);
    EXPECT_EQ(tables.sps_asked[0].subframe, 5);
    EXPECT_EQ(tables.sps_asked[0].slot, 0);
    Run(1);  // the next slot's sel 0 receives blocks 2-4
    const std::vector<QPHY_USCH_PARA> rx = ReceptionsOf(r);
    ASSERT_EQ(rx.size(), 10u);
    std::vector<int> places;
    for (const QPHY_USCH_PARA& u : rx) {
        EXPECT_EQ(u.size_rb, 1);
        places.push_back(u.sptr_car * 10 + u.sptr_rb);
    }
    std::sort(places.begin(), places.end());
    EXPECT_EQ(places, (std::vector<int>{0, 1, 2, 3, 4, 20, 21, 22, 23, 24}));
    EXPECT_TRUE(ReceptionsOf(0x3E0).empty());
    const MacStatistics& st = mac->GetContext(r)->master_common->statistics;
    EXPECT_EQ(st.spsRxCount, 1);
    EXPECT_EQ(st.spsRxCrcCount, 9);
}

// A semi-persistent reception the PHY refuses (its element still armed for another request of
// the slot) is failed at once, not left waiting for its slot to be cleared.
TEST_F(MacUlLayer, ARefusedSpsReceptionFailsAtOnce) {
    Configure(1, AMI_Mode);
    WireRrcTables();
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
    tables.sps.info[0] = sps_reosurce_info_t{r, 2, 1, 1, 0, 0, 0};
    RunTo(5, 0, 0);
    uint8_t other[64] = {};
    QPHY_USCH_PARA& held = phy_global().PHY_RxInfo[table_entry(5, 0)].usch_para[2];
    held.en_sch = 1;
    held.handle = 0x1;
    held.ptr_tb8 = other;
    Run(1);  // (5,0,0) requests blocks 0 to 4
    const MacStatistics& st = mac->GetContext(r)->master_common->statistics;
    EXPECT_EQ(st.spsRxCrcCount, 1);
    EXPECT_EQ(held.handle, 0x1u);
    held.en_sch = 0;
}

TEST_F(MacUlLayer, AFrameRunsWithoutRandomAccessInterval) {
    rrc_mac_system_config_req_t cfg = mac_test_cell_config(2, PEXO_Mode);
    cfg.rach_mode = 0;
    const uint8_t mib[10] = {};
    ASSERT_GE(mac->Putq(request(RRC_MAC_SYSTEM_CONFIG_REQ, cfg, mib, 10)), 0);
    ASSERT_EQ(mac->Service(), 0);
    ASSERT_EQ(phy_global().System_State, PHY_STATE_STARTED);
    air.num_ch = 2;
    air.gateway_id = mac->m_config.gateway_id;
    expect_first_interval(TIMING{0, 0, 500});
    const uint16_t r = UlDevice(500);
    Run(40);
    EXPECT_FALSE(ReceptionsOf(r).empty());
}

TEST_F(MacUlLayer, NoSpsOutsideMeteringMode) {
    Configure(2);
    WireRrcTables();
    Run(40);
    EXPECT_TRUE(tables.sps_asked.empty());
}

}  // namespace

namespace {

class MacCqiAck : public MacUlLayer {
protected:
    // A connected device reporting at (subframe, slot) on carrier 1, location 1 (index 3), whose
    // reports the stand-in devices send when asked.
    uint16_t Reporter(int subframe, int slot) {
        const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
        CqiResource& res = tables.cqi[0];
        res.m_used = 1;
        res.m_sf = static_cast<uint8_t>(subframe);
        res.m_slot = static_cast<uint8_t>(slot);
        res.m_location = 1;
        res.m_carrier = 1;
        res.m_crnti = r;
        MacMasterContext* m = mac->GetContext(r)->master;
        m->cqi.carrier = 1;
        m->cqi.loc = 1;
        m->cqi.max_cqi_cnt = 3;
        air.cqi_reports[r] = {};
        return r;
    }
};

// In metering mode the report of the last slot before the semi-persistent subframes is
// acknowledged over them, on the control channel of (0, 0) of the next frame: no channel is
// sent in those subframes, so an acknowledgement placed there would be lost.
TEST_F(MacCqiAck, MeteringAcknowledgesTheLastSlotBeforeTheSpsSubframesAtTheFrameStart) {
    Configure(2, AMI_Mode);
    ASSERT_EQ(mac->m_config.start_relay_subfr, 5);
    WireRrcTables();
    Reporter(4, 1);
    Run(40 + 2);  // a frame and the first slot of the next
    ASSERT_EQ(air.cqi_acks.size(), 1u);
    EXPECT_EQ(air.cqi_acks[0].frame, 1);
    EXPECT_EQ(air.cqi_acks[0].subframe, 0);
    EXPECT_EQ(air.cqi_acks[0].slot, 0);
    EXPECT_EQ(air.cqi_acks[0].idx, 3);
    EXPECT_EQ(air.cqi_acks[0].ta_tpc >> 4, 1);  // on time
}

// A report whose slot began with an interval the PHY did not serve (its step came too late, or
// the shell's "te" swallowed it) reaches the MAC before the MAC's tick has caught up: it is still
// acknowledged on the control channel of the slot after the report's.
TEST_F(MacCqiAck, AReportWhoseSlotsFirstIntervalWasMissedIsAcknowledgedInTheNextSlot) {
    Configure(2);
    WireRrcTables();
    Reporter(2, 0);
    RunTo(2, 0, 0);
    phy_global().g_qphy_time_err_gen = 1;  // (2,0,0) is swallowed
    Run(4);  // (2,0,1) hears the report, (2,1,0) sends its acknowledgement
    ASSERT_EQ(air.cqi_acks.size(), 1u);
    EXPECT_EQ(air.cqi_acks[0].subframe, 2);
    EXPECT_EQ(air.cqi_acks[0].slot, 1);
    EXPECT_EQ(air.cqi_acks[0].idx, 3);
}

// A device whose CQI element is always still armed for another device's request: the PHY
// refuses each poll of it (busy), which counts as a missed report, so that the fourth in a row
// tells RRC as a report it could not trust would.
TEST_F(MacCqiAck, ACqiPollThePhyRefusesCountsAsAMissedReport) {
    Configure(2);
    WireRrcTables();
    const uint16_t r = Reporter(1, 0);
    const uint16_t other = Device(MAC_STATE_CONNECTED, 0);
    for (int k = 0; k < 4; k++) {
        RunTo(0, 1, 1);
        {
            MwLockGuard lock(g_qphy_mutex);
            ASSERT_EQ(RealPhy::Instance()->RxCQI_req(other, 1, 0, 1, 1), 0);
        }
        Run(1);  // (0,1,1) polls (1,0): refused
        if (k < 3) {
            EXPECT_EQ(mac->GetContext(r)->master->cqi.fail_count, k + 1);
        }
    }
    const auto reports = rrc.Records<mac_rrc_report_ind_t>(MAC_RRC_REPORT_IND);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rnti, r);
    EXPECT_EQ(reports[0].cause, Cqi_Over);
    EXPECT_EQ(mac->GetContext(r)->master->cqi.fail_count, 0);
}

// A poll the PHY refuses lists nothing: a CQI request refused while the PHY is not started, an
// SR record whose location lies outside the table. A report or indication that names them
// afterwards (a device's late report, another device's record) is not taken.
TEST_F(MacCqiAck, APollThePhyRefusesListsNoDevice) {
    Configure(2);
    WireRrcTables();
    const uint16_t r = Reporter(1, 0);
    SrResource& sr = tables.sr[0];
    sr.m_sf = 1;
    sr.m_slot = 0;
    sr.m_location = 2;  // outside the two columns
    sr.m_carrier = 0;
    sr.m_numOfShift = 2;
    sr.m_srShift[3].m_used = 1;
    sr.m_srShift[3].m_crnti = r;
    RunTo(0, 1, 1);
    {
        MwLockGuard lock(g_qphy_mutex);
        // The MAC's tick of (0,1,1) polls (1,0) while the PHY is stopped.
        phy_set_system_state(PHY_STATE_CONFIGURED);
        mac->Slot_ind(0, 0, 0, 1, 1);
        phy_set_system_state(PHY_STATE_STARTED);
        PhyGlobal& g = phy_global();
        g.g_subfr = 0;
        g.g_slot = 1;
        g.g_int = 1;
    }
    const MacTxRxBuff& b = mac->macTxRxBuff[1][1];
    const int acks = b.num_cqi_ack;
    Cqi(r, 0, -60);  // a report of (1,0)
    EXPECT_EQ(b.num_cqi_ack, acks) << "a report taken for a poll the PHY refused";
    Sr(reinterpret_cast<uintptr_t>(&sr), {3});
    EXPECT_EQ(mac->sched.ul_sr_q.count(), 0u) << "an indication taken for a refused SR poll";
}

// A scheduling request heard in a slot whose first interval the PHY missed is logged in the
// resource log's record of its own slot, not of the slot before (the MAC's tick lags behind).
TEST_F(MacCqiAck, AScheduleRequestIsLoggedInItsOwnSlotAfterAMissedInterval) {
    Configure(2);
    WireRrcTables();
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0);
    SrResource& s = tables.sr[0];
    s.m_sf = 1;
    s.m_slot = 0;
    s.m_numOfShift = 2;
    s.m_srShift[3].m_used = 1;
    s.m_srShift[3].m_crnti = r;
    air.sr_shifts[reinterpret_cast<uintptr_t>(&s)] = {3};
    RunTo(1, 0, 0);
    phy_global().g_qphy_time_err_gen = 1;  // (1,0,0) is swallowed
    Run(2);                                // (1,0,1) hears the request
    const int parity = phy_global().g_frame % MAC_RES_LOG_FRAMES;
    const mac_res_log_cch_t& own = mac->resource_log.cch[parity][1][0][0];
    const mac_res_log_cch_t& before = mac->resource_log.cch[parity][0][1][0];
    EXPECT_EQ(own.equip_id, 0xFFFFFFFFu);
    EXPECT_EQ(own.ul_snr, 1);
    EXPECT_EQ(before.equip_id, 0u);
}

// Both intervals of the report's slot missed, its detection armed by the poll before them: the
// report is heard with the slot's end, placed in its own slot and acknowledged in the next, not
// in a slot that has passed.
TEST_F(MacCqiAck, AReportAfterTwoMissedIntervalsIsAcknowledgedInTheNextSlot) {
    Configure(2);
    WireRrcTables();
    Reporter(2, 0);
    RunTo(1, 1, 1);
    Run(1);                                // (1,1,1) polls (2,0)
    phy_global().g_qphy_time_err_gen = 2;  // (2,0,0) and (2,0,1) are swallowed
    Run(4);                                // (2,1,0) hears the report and sends its acknowledgement
    ASSERT_EQ(air.cqi_acks.size(), 1u);
    EXPECT_EQ(air.cqi_acks[0].subframe, 2);
    EXPECT_EQ(air.cqi_acks[0].slot, 1);
    EXPECT_EQ(air.cqi_acks[0].idx, 3);
}

}  // namespace
