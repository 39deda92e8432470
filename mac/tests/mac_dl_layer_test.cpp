// Downlink data at the PHY boundary: what the MAC schedules reaches the real request tables,
// the stand-in devices rebuild each PDU from the control channel and the shared-channel
// segments, and their ACKs and NACKs drive the ARQ.
#include <gtest/gtest.h>

#include <algorithm>

#include "mac_dl_rsc_table.h"
#include "mw_block_pool.h"
#include "mw_debug.h"
#include "support/mac_air_device.h"

namespace {

class MacDlLayer : public MacAirFixture {
protected:
    void TearDown() override {
        EXPECT_TRUE(air.violations.empty()) << air.violations.front();
        MacAirFixture::TearDown();
    }
    MacContext* Ctx(uint16_t rnti) { return mac->GetContext(rnti); }
    std::vector<mac_rlc_arq_result_t> ArqResults() {
        return rlc.Records<mac_rlc_arq_result_t>(MAC_RLC_ARQ_RESULT);
    }
    // The PDUs of rnti sent in (subframe, slot).
    std::vector<AirPdu> PdusAt(uint16_t rnti, int subframe, int slot) {
        std::vector<AirPdu> out;
        for (const AirPdu& p : air.PdusOf(rnti))
            if (p.subframe == subframe && p.slot == slot)
                out.push_back(p);
        return out;
    }
    // The newest error record with source and code, or null.
    static const MwDebugData* LastRecord(const MwDebugDataQueue& q) { return q.tail; }
};

TEST_F(MacDlLayer, OneDeviceGetsAPduBuiltByRlcFittedAndAcknowledged) {
    Configure(2);
    const uint16_t r = Device(MAC_STATE_CONNECTED, 100, 5);
    rlc_pdus.lengths[r] = {30};
    rlc_pdus.remained[r] = 0;
    Run(6);  // (0,1) is scheduled at (0,0,1) and sent, its ACK comes at (1,1)
    const std::vector<AirPdu> pdus = air.PdusOf(r);
    ASSERT_EQ(pdus.size(), 1u);
    const AirPdu& p = pdus[0];
    EXPECT_EQ(p.subframe, 0);
    EXPECT_EQ(p.slot, 1);
    EXPECT_EQ(p.dci.start_car, 0);
    EXPECT_EQ(p.dci.size_car, 2);
    EXPECT_EQ(p.dci.start_rb, 0);
    EXPECT_EQ(p.dci.size_rb, 4);
    // RLC was asked for the whole transport block at the device's MCS; the PDU went out at the
    // smallest MCS whose transport block holds its 30 bytes.
    ASSERT_EQ(rlc_pdus.requests.size(), 1u);
    EXPECT_EQ(rlc_pdus.requests[0].tb_size, 4 * TB(2, 1, 5));
    EXPECT_EQ(rlc_pdus.requests[0].lc_id, 3);
    EXPECT_EQ(rlc_pdus.requests[0].mpdu_type, _MPDU__ON_DEMAND);
    int m = 5;
    while (m > 0 && 4 * TB(2, 1, m - 1) >= 30)
        m--;
    EXPECT_EQ(p.dci.mcs, m);
    ASSERT_EQ(static_cast<int>(p.bytes.size()), 4 * TB(2, 1, m));
    for (int k = 0; k < static_cast<int>(p.bytes.size()); k++)
        ASSERT_EQ(p.bytes[k], k < 30 ? static_cast<uint8_t>(r + k) : 0) << k;
    // The ACK settles the process; RLC hears success and the device leaves the queue.
    ASSERT_EQ(air.acks_asked, std::vector<uint16_t>{r});
    ASSERT_EQ(ArqResults().size(), 1u);
    EXPECT_EQ(ArqResults()[0].result, mac_rlc_result_success);
    EXPECT_FALSE(Ctx(r)->master->tx_arq.IsRun());
    EXPECT_EQ(mac->sched.Find(MAC_SCH_DL, r), nullptr);
    EXPECT_EQ(mac->resource_log.dlsch[0][0][1][0].equip_id, air_equipment(r));
    EXPECT_EQ(mac->resource_log.dlsch[0][0][1][0].result, 0);
}

// The slot work's records travel in the block pool's parameter areas, never in heap ones:
// the downlink transmissions and their ARQ copies' re-sends, the uplink grants, and the ARQ
// results handed to RLC.
TEST_F(MacDlLayer, SlotWorkTakesItsParameterAreasFromThePool) {
    Configure(2);
    std::vector<uint16_t> devs;
    for (int i = 0; i < 3; i++) {
        const uint16_t r = Device(MAC_STATE_CONNECTED, 100000, 3);
        devs.push_back(r);
        rlc_pdus.lengths[r].assign(40, 10);
        rlc_pdus.remained[r] = 100000;
        MwLockGuard lock(g_qphy_mutex);
        ASSERT_EQ(mac->AppendScheduling(MAC_SCH_UL, r, 100000), 0);
    }
    // A NACK brings a re-transmission.
    air.answers[devs[0]] = {AIR_NACK};
    const MwParamPool& params = MwMsgBlockPool::Instance()->ParamPool();
    int tx = 0, rx = 0;
    for (int step = 0; step < 12; step++) {
        Run(2);
        for (int sf = 0; sf < 10; sf++) {
            for (int sl = 0; sl < 2; sl++) {
                const MacTxRxBuff& b = mac->macTxRxBuff[sf][sl];
                for (MwMsgBlock* m = b.tx_mblk; m; m = m->GetCont(), tx++)
                    ASSERT_TRUE(params.Holds(m->GetParam())) << sf << "." << sl;
                for (MwMsgBlock* m = b.rx_mblk; m; m = m->GetCont(), rx++)
                    ASSERT_TRUE(params.Holds(m->GetParam())) << sf << "." << sl;
            }
        }
    }
    EXPECT_GT(tx, 0);
    EXPECT_GT(rx, 0);
    ASSERT_FALSE(rlc.blocks.empty());
    for (MwMsgBlock* b : rlc.blocks)
        EXPECT_TRUE(params.Holds(b->GetParam())) << std::hex << b->GetMsgID();
    EXPECT_GE(Ctx(devs[0])->master_common->statistics.reTxCount, 1);
}

// Devices behind one relay share its common part, which counts them while they stand in the
// downlink queue; the walk that lets the last one go also ends the wait they shared.
TEST_F(MacDlLayer, DevicesLeavingTheQueueCountDownTheirCommonPartAndTheLastEndsItsWait) {
    Configure(2);
    const uint16_t relay = Device(MAC_STATE_CONNECTED, 0);
    MacContext* child = mac->AssignContext(MAC_CTXT_TYPE_GW_CHILD, 0, relay);
    ASSERT_NE(child, nullptr);
    MacCommonContext* c = Ctx(relay)->master_common;
    {
        MwLockGuard lock(g_qphy_mutex);
        child->master->state = MAC_STATE_CONNECTED;
        ASSERT_EQ(mac->AppendScheduling(MAC_SCH_DL, relay, 0), 0);
        ASSERT_EQ(mac->AppendScheduling(MAC_SCH_DL, child->rnti, 0), 0);
        // The device still waits for the ACK of its last transmission.
        ASSERT_NE(child->master->tx_arq.Run(2, 4, 3, 4, MwMsgBlock::Assign(MDB_ALLOC, 32)),
                  nullptr);
        c->dl_wait_count = 3;
    }
    ASSERT_EQ(c->num_of_dl_run_child, 2);
    Run(1);  // the walk for (0,1): the relay has nothing more and goes
    EXPECT_EQ(mac->sched.Find(MAC_SCH_DL, relay), nullptr);
    ASSERT_NE(mac->sched.Find(MAC_SCH_DL, child->rnti), nullptr);
    EXPECT_EQ(c->num_of_dl_run_child, 1);
    EXPECT_EQ(c->dl_wait_count, 3);
    {
        MwLockGuard lock(g_qphy_mutex);
        child->master->tx_arq.RxACK(0);
    }
    Run(2);  // the walk for (1,0): the last device goes
    EXPECT_EQ(mac->sched.Find(MAC_SCH_DL, child->rnti), nullptr);
    EXPECT_EQ(c->num_of_dl_run_child, 0);
    EXPECT_EQ(c->dl_wait_count, 0);
    EXPECT_EQ(child->master->isInsert_DL_SrQueue, 0);
}

// An answer carries the NDI of the transmission it was expected for: once the process carries
// newer data (its NDI toggled), a late ACK or NACK for the earlier one settles nothing.
TEST_F(MacDlLayer, ALateAnswerForEarlierDataLeavesTheNewerProcessRunning) {
    Configure(2);
    const uint16_t r = Device(MAC_STATE_CONNECTED, 100, 3);
    MacARQ& arq = Ctx(r)->master->tx_arq;
    mac_arq_info_t* p = nullptr;
    {
        MwLockGuard lock(g_qphy_mutex);
        p = arq.Run(2, 4, 3, 4, MwMsgBlock::Assign(MDB_ALLOC, 32));
        ASSERT_NE(p, nullptr);
    }
    MacAckBuff& e = mac->macTxRxBuff[6][0].rxAck[0];
    for (uint8_t answer : {1, 0}) {
        SCOPED_TRACE(answer);
        e = MacAckBuff{6, 0, 1, 0, r, 0, 0, p->pid, static_cast<uint8_t>(p->ndi ^ 1), {0, 0}};
        rxack_ind_t ind{};
        ind.handle = reinterpret_cast<uintptr_t>(&e);
        ind.ack = answer;
        EXPECT_EQ(mac->ProcessRxAck(ind), 0);
        EXPECT_TRUE(arq.IsRun(p->pid));
        EXPECT_EQ(p->re_tx_count, 0);
        EXPECT_EQ(p->en_re_tx, 0);
        EXPECT_TRUE(ArqResults().empty());
        EXPECT_EQ(e.isEnable, 0);
    }
    // The answer for the data the process carries settles it.
    e = MacAckBuff{6, 0, 1, 0, r, 0, 0, p->pid, p->ndi, {0, 0}};
    rxack_ind_t ind{};
    ind.handle = reinterpret_cast<uintptr_t>(&e);
    ind.ack = 1;
    EXPECT_EQ(mac->ProcessRxAck(ind), 0);
    EXPECT_FALSE(arq.IsRun());
    ASSERT_EQ(ArqResults().size(), 1u);
    EXPECT_EQ(ArqResults()[0].result, mac_rlc_result_success);
}

struct PatternCase {
    const char* name;
    int num_ch;
    int devices;
    int subframe, slot;  // the slot scheduled
    char ra_devices;
    uint8_t state;
    // Expected of the first device (size_rb 0: nothing sent), and of all: whether every
    // device got a single RB.
    int start_car, size_car, start_rb, size_rb;
};

class MacDlPatterns : public MacDlLayer, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(MacDlPatterns, PatternsFollowTheWaitCountAndTheSlotsReservations) {
    const PatternCase& c = GetParam();
    Configure(c.num_ch);
    // The tick before the slot is scheduled.
    const int tick_sf = c.slot == 0 ? (c.subframe + 9) % 10 : c.subframe;
    const int tick_sl = 1 - c.slot;
    if (!(tick_sf == 0 && tick_sl == 0))
        RunTo(tick_sf, tick_sl, 1);
    mac->m_rach.numOfRaDevice = c.ra_devices;
    std::vector<uint16_t> devs;
    for (int i = 0; i < c.devices; i++) {
        devs.push_back(Device(c.state, 100, 4));
        rlc_pdus.lengths[devs.back()] = {5};
        rlc_pdus.remained[devs.back()] = 100;
    }
    Run(1);  // schedules the slot
    // Nothing is asked of RLC for a device that cannot be served.
    EXPECT_EQ(rlc_pdus.requests.empty(), c.size_rb == 0);
    Run(2);  // sends it
    const std::vector<AirPdu> first = PdusAt(devs[0], c.subframe, c.slot);
    if (c.size_rb == 0) {
        EXPECT_TRUE(first.empty());
        return;
    }
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].dci.start_car, c.start_car);
    EXPECT_EQ(first[0].dci.size_car, c.size_car);
    EXPECT_EQ(first[0].dci.start_rb, c.start_rb);
    EXPECT_EQ(first[0].dci.size_rb, c.size_rb);
    if (c.state <= MAC_STATE_M6) {
        EXPECT_EQ(first[0].dci.mcs, 1);
    }
    // The first device being set up took the whole slot.
    if (c.state <= MAC_STATE_M6) {
        for (int i = 1; i < c.devices; i++)
            EXPECT_TRUE(PdusAt(devs[i], c.subframe, c.slot).empty()) << i;
        return;
    }
    // With several devices each of the first four gets one transmission in the slot, in
    // queue order.
    for (int i = 1; i < c.devices && i < 4; i++) {
        const std::vector<AirPdu> p = PdusAt(devs[i], c.subframe, c.slot);
        ASSERT_EQ(p.size(), 1u) << i;
        EXPECT_EQ(p[0].rank, i);
        EXPECT_EQ(p[0].dci.size_rb, c.size_rb);
        EXPECT_EQ(p[0].dci.start_rb, c.start_rb + i * c.size_rb);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Slots, MacDlPatterns,
    ::testing::Values(
        PatternCase{"whole_slot", 2, 1, 0, 1, 0, MAC_STATE_CONNECTED, 0, 2, 0, 4},
        PatternCase{"broadcast_two_carriers", 2, 1, 0, 0, 0, MAC_STATE_CONNECTED, 1, 1, 0, 4},
        PatternCase{"broadcast_one_carrier", 1, 1, 0, 0, 0, MAC_STATE_CONNECTED, 0, 1, 2, 2},
        PatternCase{"four_waiting_six_carriers", 6, 4, 3, 1, 0, MAC_STATE_CONNECTED, 0, 6, 0, 1},
        PatternCase{"random_access_response", 2, 1, 1, 0, 1, MAC_STATE_CONNECTED, 0, 2, 2, 2},
        PatternCase{"contention_resolution", 2, 1, 2, 0, 4, MAC_STATE_CONNECTED, 0, 2, 2, 2},
        PatternCase{"contention_resolution_full", 2, 1, 2, 0, 5, MAC_STATE_CONNECTED, 0, 0, 0, 0},
        PatternCase{"setup_device_whole_slot", 2, 1, 0, 1, 0, MAC_STATE_M6, 0, 2, 0, 4},
        PatternCase{"setup_device_two_rbs", 2, 1, 1, 0, 1, MAC_STATE_M6, 0, 0, 0, 0},
        // However many wait, a device being set up is given a whole slot when one is free.
        PatternCase{"setup_devices_among_four", 6, 4, 3, 1, 0, MAC_STATE_M5, 0, 6, 0, 4},
        PatternCase{"setup_devices_among_three", 2, 3, 3, 1, 0, MAC_STATE_M6, 0, 2, 0, 4},
        PatternCase{"setup_device_at_the_broadcast", 6, 4, 0, 0, 0, MAC_STATE_M6, 1, 5, 0, 4}),
    [](const ::testing::TestParamInfo<PatternCase>& i) { return std::string(i.param.name); });

TEST_F(MacDlLayer, ThePduGoesAtTheSmallestMcsThatHoldsIt) {
    struct Case {
        int len_of_mcs;  // the PDU is TB(len_of_mcs) long ...
        int extra;       // ... plus this
        int mcs;         // sent at
    };
    const Case cases[] = {{4, 0, 4}, {4, 1, 5}, {2, 0, 2}, {0, -20, 0}, {5, 0, 5}};
    Configure(2);
    int n = 0;
    for (const Case& c : cases) {
        const uint16_t r = Device(MAC_STATE_CONNECTED, 100, 5);
        const int len = 4 * TB(2, 1, c.len_of_mcs) + c.extra;
        rlc_pdus.lengths[r] = {len};
        Run(4);
        const std::vector<AirPdu> p = air.PdusOf(r);
        ASSERT_EQ(p.size(), 1u) << n;
        EXPECT_EQ(p[0].dci.mcs, c.mcs) << n;
        EXPECT_EQ(static_cast<int>(p[0].bytes.size()), 4 * TB(2, 1, c.mcs)) << n;
        n++;
    }
}

TEST_F(MacDlLayer, MeteringModeSendsNothingInTheSpsSubframesAndAcksOverThemAtTheFrameStart) {
    Configure(2, AMI_Mode);
    ASSERT_EQ(mac->m_config.start_relay_subfr, 5);
    const uint16_t r = Device(MAC_STATE_CONNECTED, 100, 4);
    rlc_pdus.remained[r] = 100;
    std::deque<int> lengths(40, 8);
    rlc_pdus.lengths[r] = lengths;
    air.answers[r] = {AIR_ACK, AIR_ACK, AIR_ACK, AIR_ACK, AIR_ACK,
                      AIR_ACK, AIR_ACK, AIR_ACK, AIR_NACK};
    Run(40 + 2);  // a frame and the first slot of the next
    for (const AirPdu& p : air.pdus)
        EXPECT_LT(p.subframe, 5) << p.subframe << "." << p.slot;
    // (4,1) carried data; its ACK was asked at (0,0) of the next frame, and the NACK given
    // there is logged against (4,1) of the first frame.
    ASSERT_EQ(PdusAt(r, 4, 1).size(), 1u);
    EXPECT_EQ(air.acks_asked.size(), 9u);
    EXPECT_EQ(mac->resource_log.dlsch[0][4][1][0].equip_id, air_equipment(r));
    EXPECT_EQ(mac->resource_log.dlsch[0][4][1][0].result, 1);
    EXPECT_EQ(mac->resource_log.dlsch[0][4][0][0].result, 0);
    // No control channel in the SPS subframes: 10 slots of the first frame, 1 of the next.
    EXPECT_EQ(air.cch_sent, 11);
}

TEST_F(MacDlLayer, ANackBringsTheSameBytesOnTheSameResourcesBeforeNewData) {
    Configure(2);
    RunTo(9, 1, 1);  // the next slot scheduled is (0,0): carrier 0 carries the broadcast
    const uint16_t r = Device(MAC_STATE_CONNECTED, 100, 3);
    rlc_pdus.lengths[r] = {20, 21, 22};
    rlc_pdus.remained[r] = 100;
    air.answers[r] = {AIR_NACK, AIR_ACK, AIR_ACK};
    Run(8);
    // First at (0,0) from carrier 1, answered at (0,1) with a NACK while (0,1) already took new
    // data; the first slot planned after the NACK, (1,0), repeats it: the same process, NDI,
    // carrier and RBs, the other segment order, the same bytes, nothing asked of RLC.
    const std::vector<AirPdu> p = air.PdusOf(r);
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p[0].subframe, 0);
    EXPECT_EQ(p[0].slot, 0);
    EXPECT_EQ(p[0].dci.start_car, 1);
    EXPECT_EQ(p[0].dci.size_car, 1);
    EXPECT_EQ(p[2].subframe, 1);
    EXPECT_EQ(p[2].slot, 0);
    EXPECT_EQ(p[2].dci.start_car, p[0].dci.start_car);
    EXPECT_EQ(p[2].dci.size_car, p[0].dci.size_car);
    EXPECT_EQ(p[2].dci.start_rb, p[0].dci.start_rb);
    EXPECT_EQ(p[2].dci.size_rb, p[0].dci.size_rb);
    EXPECT_EQ(p[2].dci.pid, p[0].dci.pid);
    EXPECT_EQ(p[2].dci.ndi, p[0].dci.ndi);
    EXPECT_EQ(p[2].dci.mcs, p[0].dci.mcs);
    EXPECT_EQ(p[0].dci.sv, 0);
    EXPECT_EQ(p[2].dci.sv, 1);
    EXPECT_EQ(p[2].bytes, p[0].bytes);
    EXPECT_EQ(p[3].bytes[0], static_cast<uint8_t>(r));  // then new data again
    EXPECT_EQ(rlc_pdus.requests.size(), 3u);
}

TEST_F(MacDlLayer, AfterTheLastRepeatTheProcessGivesUpOnceAndTheDeviceLeaves) {
    Configure(2);
    const uint16_t r = Device(MAC_STATE_CONNECTED, 100, 3);
    Ctx(r)->master->tx_arq.max_arq_re_tx_count = 3;
    rlc_pdus.lengths[r] = {20};
    rlc_pdus.remained[r] = 0;
    air.answers[r] = {AIR_NACK, AIR_NACK, AIR_NACK};
    Run(20);
    EXPECT_EQ(air.PdusOf(r).size(), 3u);
    const std::vector<mac_rlc_arq_result_t> results = ArqResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].result, mac_rlc_result_fail);
    EXPECT_EQ(Ctx(r)->master->tx_arq.arq_fail_count, 1u);
    EXPECT_EQ(mac->sched.Find(MAC_SCH_DL, r), nullptr);
    EXPECT_EQ(Ctx(r)->master->isInsert_DL_SrQueue, 0);
    EXPECT_EQ(Ctx(r)->master_common->statistics.txFailCount, 1);
}

TEST_F(MacDlLayer, AnAckNeverIndicatedSettlesAsANackWhenItsSlotIsCleared) {
    Configure(2);
    const uint16_t r = Device(MAC_STATE_CONNECTED, 100, 3);
    Ctx(r)->master->tx_arq.max_arq_re_tx_count = 2;
    rlc_pdus.lengths[r] = {20, 20};
    rlc_pdus.remained[r] = 0;
    air.answers[r] = {AIR_SILENT, AIR_SILENT, AIR_ACK};
    Run(40);
    // Repeated once, then given up: the device is not held by a process that waits for ever.
    const std::vector<AirPdu> p = air.PdusOf(r);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].dci.ndi, p[0].dci.ndi);
    ASSERT_EQ(ArqResults().size(), 1u);
    EXPECT_EQ(ArqResults()[0].result, mac_rlc_result_fail);
    EXPECT_FALSE(Ctx(r)->master->tx_arq.IsRun());
    EXPECT_EQ(mac->sched.Find(MAC_SCH_DL, r), nullptr);
}

TEST_F(MacDlLayer, RlcFailingToBuildOrOverrunningSendsNothing) {
    Configure(2);
    const uint16_t r = Device(MAC_STATE_CONNECTED, 100, 3);
    rlc_pdus.remained[r] = 77;
    Run(2);  // RLC builds nothing: its remaining count is taken
    EXPECT_TRUE(air.pdus.empty());
    EXPECT_EQ(Ctx(r)->master->_txRemainedLength, 77);
    EXPECT_TRUE(ArqResults().empty());
    rlc_pdus.overrun = true;
    Run(2);  // a PDU longer than its buffer: nothing goes out, RLC hears of the failure
    EXPECT_TRUE(air.pdus.empty());
    ASSERT_EQ(ArqResults().size(), 1u);
    EXPECT_EQ(ArqResults()[0].result, mac_rlc_result_fail);
    EXPECT_FALSE(Ctx(r)->master->tx_arq.IsRun());
    // Without RLC's port no PDU is asked for either.
    rlc_pdus.overrun = false;
    MacPorts ports = mac->ports();
    ports.get_mac_pdu = nullptr;
    mac->SetPorts(ports);
    const size_t asked = rlc_pdus.requests.size();
    Run(4);
    EXPECT_EQ(rlc_pdus.requests.size(), asked);
    EXPECT_TRUE(air.pdus.empty());
}

TEST_F(MacDlLayer, ControlChannelCarriesTheAckBitmapGrantsAndCqiAcks) {
    Configure(3);
    RunTo(2, 1, 0);
    MacTxRxBuff& cur = mac->macTxRxBuff[2][1];
    const int enabled[] = {0, 1, 2};
    for (int i : enabled) {
        cur.txAck[i].isEnable = 1;
        cur.txAck[i].result = i == 2 ? 0 : 1;
        cur.txAck[i].rnti = static_cast<uint16_t>(0x20 + i);
    }
    cur.txAck[6].isEnable = 1;  // beyond 2 x carriers: not sent
    cur.txAck[6].result = 1;
    cur.num_cqi_ack = 2;
    cur.cqi_ack[0] = {0x31, 3, 0x25};
    cur.cqi_ack[1] = {0x32, 7, 0x1F};
    // An uplink grant of the next slot.
    MwMsgBlock* g = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 64, true);
    MacSchBuff* s = static_cast<MacSchBuff*>(g->AllocParam(sizeof(MacSchBuff)));
    memset(s, 0, sizeof(*s));
    s->type = SCH_ON_DEMAND;
    s->state = SCH_STATE_RESERVATION;
    s->rnti = 0x2A;
    s->pid = 1;
    s->ndi = 1;
    s->mcs = 6;
    s->sptr_car = 2;
    s->size_car = 1;
    s->sptr_rb = 1;
    s->size_rb = 3;
    s->tpc = 9;
    s->ta = 1;
    mac->macTxRxBuff[3][0].RxBuffPut(g);
    Run(1);
    const MainlinkCCH& cch = air.last_cch;
    // The bitmap carries one bit per carrier.
    EXPECT_EQ(cch.ack, (1u << 0) | (1u << 1));
    ASSERT_EQ(cch.num_dci0, 1);
    EXPECT_EQ(cch.dci0[0].rnti, 0x2A);
    EXPECT_EQ(cch.dci0[0].start_car, 2);
    EXPECT_EQ(cch.dci0[0].start_rb, 1);
    EXPECT_EQ(cch.dci0[0].size_rb, 3);
    EXPECT_EQ(cch.dci0[0].tpc, 9);
    EXPECT_EQ(cch.dci0[0].mcs, 6);
    ASSERT_EQ(cch.num_l1cmd, 1);
    EXPECT_EQ(cch.l1cmd[0].cmd_type, CCH_L1CMD_CQI_ACK);
    ASSERT_EQ(cch.num_cqi_ack, 2);
    EXPECT_EQ(cch.cqi_ack[0].idx, 3);
    EXPECT_EQ(cch.cqi_ack[0].ta_tpc, 0x25);
    EXPECT_EQ(cch.cqi_ack[1].idx, 7);
    EXPECT_EQ(cch.cqi_ack[1].ta_tpc, 0x1F);
}

TEST_F(MacDlLayer, TheChannelIsEncodedIntoTheWordsThePhyTakes) {
    // One carrier: 9 bytes of which the PHY takes 8. Three grants do not fit: the channel
    // carries two and still ends with its end tag.
    Configure(1);
    ASSERT_EQ(TB(1, 1, 0) + 1, 9);
    ASSERT_EQ(air.cch_bytes, 8);
    RunTo(2, 1, 0);
    for (int i = 0; i < 3; i++) {
        MwMsgBlock* g = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 8, true);
        MacSchBuff* s = static_cast<MacSchBuff*>(g->AllocParam(sizeof(MacSchBuff)));
        memset(s, 0, sizeof(*s));
        s->type = SCH_ON_DEMAND;
        s->rnti = static_cast<uint16_t>(0x40 + i);
        s->size_car = 1;
        s->size_rb = 4;
        mac->macTxRxBuff[3][0].RxBuffPut(g);
    }
    Run(1);
    ASSERT_EQ(air.last_cch.num_dci0, 2);
    EXPECT_EQ(air.last_cch.dci0[1].rnti, 0x41);
}

// RxACK_ind straight from the PHY: every indication consumes its entry first.
TEST_F(MacDlLayer, AckIndicationsAreRejectedAfterTheEntryIsConsumed) {
    Configure(2);
    const uint16_t r = Device(MAC_STATE_CONNECTED, 0, 3);
    MacTxRxBuff& b = mac->macTxRxBuff[4][1];
    auto arm = [&](int i, uint16_t rnti) {
        b.rxAck[i].isEnable = 1;
        b.rxAck[i].rnti = rnti;
        b.rxAck[i].subfr = 4;
        b.rxAck[i].slot = 1;
        return reinterpret_cast<uintptr_t>(&b.rxAck[i]);
    };
    struct Case {
        const char* name;
        uintptr_t handle;
        int result;
        int code;  // of the error record, 0 none
    };
    MacAckBuff outside{};
    // The accepted ACK answers a running process (process 0, its first data: ndi 0).
    mac_arq_info_t* p = Ctx(r)->master->tx_arq.Run(2, 4, 3, 4, MwMsgBlock::Assign(MDB_ALLOC, 32));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->pid, 0);
    ASSERT_EQ(p->ndi, 0);
    const uintptr_t twice = arm(0, r);
    rxack_ind_t first{};
    first.handle = twice;
    first.ack = 1;
    ASSERT_EQ(mac->ProcessRxAck(first), 0);
    Ctx(r)->master_common->isSuspend = 0;
    const Case cases[] = {
        {"second indication", twice, -1, 885},
        {"not an entry", reinterpret_cast<uintptr_t>(&outside), -1, 885},
        {"inside an entry", arm(1, r) + 1, -1, 885},
        {"unknown device", arm(2, 0x3F0), -1, 892},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rxack_ind_t ind{};
        ind.handle = c.handle;
        ind.ack = 1;
        EXPECT_EQ(mac->ProcessRxAck(ind), c.result);
        const MwDebugData* d = MwDebug::Instance()->ErrorQueue().tail;
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(static_cast<int>(d->line), c.code);
    }
    EXPECT_EQ(b.rxAck[2].isEnable, 0);
    EXPECT_EQ(b.rxAck[1].isEnable, 1);  // an address inside an entry names none
    Ctx(r)->master_common->isSuspend = 1;
    rxack_ind_t ind{};
    ind.handle = arm(3, r);
    EXPECT_EQ(mac->ProcessRxAck(ind), -1);
    EXPECT_EQ(MwDebug::Instance()->ErrorQueue().tail->line, 893u);
    EXPECT_EQ(b.rxAck[3].isEnable, 0);
    Ctx(r)->master_common->isSuspend = 0;
    // RLC heard the one accepted ACK only.
    EXPECT_EQ(ArqResults().size(), 1u);
}

TEST_F(MacDlLayer, AGivenUpProcessMakesTheDeviceWaitTwoMoreChances) {
    Configure(2);
    const uint16_t r = Device(MAC_STATE_CONNECTED, 100, 3);
    MacContext* c = Ctx(r);
    c->master->_txRemainedLength = 50;  // RLC has more: the device stays queued
    c->master->tx_arq.max_arq_re_tx_count = 1;
    MwMsgBlock* held = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 16, true);
    mac_arq_info_t* p = c->master->tx_arq.Run(2, 4, 3, 4, held);
    ASSERT_NE(p, nullptr);
    c->master_common->dl_wait_count = 1;
    MacAckBuff& e = mac->macTxRxBuff[6][0].rxAck[0];
    e = MacAckBuff{6, 0, 1, 0, r, 0, 0, p->pid, p->ndi, {0, 0}};
    rxack_ind_t ind{};
    ind.handle = reinterpret_cast<uintptr_t>(&e);
    ind.ack = 0;
    EXPECT_EQ(mac->ProcessRxAck(ind), 0);
    EXPECT_EQ(c->master_common->dl_wait_count, 3);
    ASSERT_EQ(ArqResults().size(), 1u);
    EXPECT_EQ(ArqResults()[0].result, mac_rlc_result_fail);
    EXPECT_NE(mac->sched.Find(MAC_SCH_DL, r), nullptr);
    // A NACK for a process that no longer runs only leaves a warning.
    e.isEnable = 1;
    e.rnti = r;
    EXPECT_EQ(mac->ProcessRxAck(ind), 0);
    EXPECT_EQ(MwDebug::Instance()->WarningQueue().tail->line, 998u);
    EXPECT_EQ(ArqResults().size(), 1u);
}

}  // namespace

namespace {

// Every RNTI the pool hands out, each device with data: the scheduler's walks stay bounded, the
// queue is served in order, and everything taken for the air comes back.
TEST_F(MacDlLayer, AThousandAndOneQueuedDevicesAreServedInQueueOrderAndDrain) {
    Configure(6);
    // The gateway's own id is never handed out as an RNTI.
    const int devices = MAC_MAX_RNTI - (mac->m_config.gateway_id <= MAC_MAX_RNTI ? 1 : 0);
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    const uint32_t free_blocks = pool->FreeMsgBlocks();
    const uint32_t free_buffers = pool->FreeDataBlocks(MDB_ALLOC);
    std::vector<uint16_t> order;
    for (int i = 0; i < devices; i++) {
        const uint16_t r = Device(MAC_STATE_CONNECTED, 100, 2);
        ASSERT_NE(r, 0);
        order.push_back(r);
        rlc_pdus.lengths[r] = {10, 10};
        rlc_pdus.remained[r] = 20;  // one more PDU after the first
    }
    ASSERT_EQ(mac->sched.dl_sr_q.count(), static_cast<unsigned long>(devices));
    // Contexts that go without leaving the queue: the walk drops their entries.
    std::vector<uint16_t> gone = {order[3], order[500], order.back()};
    {
        MwLockGuard lock(g_qphy_mutex);
        for (uint16_t r : gone)
            ASSERT_EQ(mac->GetContextPool()->Release(r), 0);
    }
    int results = 0;
    for (int frame = 0; frame < 30 && mac->sched.dl_sr_q.count() > 0; frame++) {
        Run(40);
        results += static_cast<int>(ArqResults().size());
        rlc.Drain();
        rrc.Drain();
    }
    EXPECT_EQ(mac->sched.dl_sr_q.count(), 0u);
    // Each slot carries at most four transmissions; each device got its two PDUs.
    std::map<int, int> per_slot;
    std::map<uint16_t, std::vector<int>> slots_of;
    for (const AirPdu& p : air.pdus) {
        const int t = (p.frame * 10 + p.subframe) * 2 + p.slot;
        EXPECT_LE(++per_slot[t], 4);
        slots_of[p.dci.rnti].push_back(t);
    }
    int last_first = -1;
    for (uint16_t r : order) {
        if (std::find(gone.begin(), gone.end(), r) != gone.end()) {
            EXPECT_EQ(slots_of.count(r), 0u);
            continue;
        }
        const std::vector<int>& t = slots_of[r];
        ASSERT_EQ(t.size(), 2u) << r;
        // First service in queue order; the second after the device's wait of 3 slots.
        EXPECT_GE(t[0], last_first) << r;
        last_first = t[0];
        EXPECT_GE(t[1] - t[0], 4) << r;
    }
    EXPECT_EQ(results, 2 * (devices - 3));
    // Two more frames clear the slot buffers: every block and buffer is back.
    Run(80);
    rrc.Drain();  // the frame reports
    EXPECT_EQ(pool->FreeMsgBlocks(), free_blocks);
    EXPECT_EQ(pool->FreeDataBlocks(MDB_ALLOC), free_buffers);
}

}  // namespace
