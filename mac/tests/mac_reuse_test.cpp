// The MAC against the reuse of a C-RNTI: at capacity the pool hands a freed RNTI out again at
// once, so what the slots hold for a released device, a re-establishment's lost M5, the devices
// sharing a released relay's common part and a cell that leaves the random access no receptions
// are driven on the air here, each with the next holder of the RNTI in place.
#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <tuple>

#include "mac_config.h"
#include "mac_pdu_format.h"
#include "phy_helpers.h"
#include "support/mac_air_device.h"
#include "support/mac_rrc_tables.h"

namespace {

struct ReestAnswer {
    int calls = 0;
    mac_rrc_reestablish_ind_t seen{};
};
ReestAnswer g_reest;

// RRC accepts every re-establishment, answering within the indication as it does.
void rrc_accepts(MwMsgBlock* ind) {
    g_reest.calls++;
    memcpy(&g_reest.seen, ind->GetParam(), sizeof(g_reest.seen));
    rrc_mac_reestablish_rsp_t rsp{g_reest.seen.rnti, 0, rrc_reestablishment_success,
                                  g_reest.seen.equip_id};
    (*Mac::Instance())->Func(request(RRC_MAC_REESTABLISH_RSP, rsp));
}

class MacReuse : public MacAirFixture {
protected:
    void SetUp() override {
        MacAirFixture::SetUp();
        g_reest = ReestAnswer{};
        MacPorts p = mac->ports();
        p.reestablish_ind = rrc_accepts;
        mac->SetPorts(p);
    }
    void TearDown() override {
        EXPECT_TRUE(air.violations.empty()) << air.violations.front();
        RrcTables::Current() = nullptr;
        MacAirFixture::TearDown();
    }
    // RRC's CQI record k: the device reports at (subframe, slot) on (carrier, location), which
    // its MAC context keeps as RRC's dedicated configuration gives them.
    void CqiAt(int k, uint16_t rnti, int subframe, int slot, int carrier, int loc) {
        CqiResource& r = tables.cqi[k];
        r.m_used = 1;
        r.m_sf = static_cast<uint8_t>(subframe);
        r.m_slot = static_cast<uint8_t>(slot);
        r.m_carrier = static_cast<uint8_t>(carrier);
        r.m_location = static_cast<uint8_t>(loc);
        r.m_crnti = rnti;
        MwLockGuard lock(g_qphy_mutex);
        Ctx(rnti)->master->cqi.carrier = static_cast<char>(carrier);
        Ctx(rnti)->master->cqi.loc = static_cast<char>(loc);
    }
    MacContext* Ctx(uint16_t rnti) { return mac->GetContext(rnti); }
    // Every free RNTI taken: the next one freed is the only one the pool can hand out.
    void FillPool() {
        while (mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0)) {
        }
        ASSERT_EQ(mac->GetContextPool()->Size(), MAC_MAX_RNTI - 1);  // the cell's id is never one
    }
    // An RRC request through the MAC's queue, as the MAC thread takes it.
    template <typename T>
    void Deliver(uint16_t id, const T& rec) {
        ASSERT_GE(mac->Putq(request(id, rec)), 0);
        ASSERT_EQ(mac->Service(), 0);
    }
    uint8_t Release(uint16_t rnti) {
        Deliver(RRC_MAC_RELEASE_REQ, rrc_mac_release_req_t{rnti, 0, 0});
        const auto rsp = rrc.Records<mac_rrc_release_rsp_t>(MAC_RRC_RELEASE_RSP);
        return rsp.empty() ? 0xFF : rsp.back().result;
    }
    // What a Msg3 does at capacity: a new context, in random access.
    uint16_t NewHolder() {
        MacContext* c = mac->AssignContext(MAC_CTXT_TYPE_GW, 0, 0);
        EXPECT_NE(c, nullptr);
        if (!c)
            return 0;
        MwLockGuard lock(g_qphy_mutex);
        c->master->state = MAC_STATE_M3;
        return c->rnti;
    }
    std::vector<mac_rlc_arq_result_t> ArqResults() {
        return rlc.Records<mac_rlc_arq_result_t>(MAC_RLC_ARQ_RESULT);
    }
    std::vector<mac_rrc_report_ind_t> Reports() {
        return rrc.Records<mac_rrc_report_ind_t>(MAC_RRC_REPORT_IND);
    }
    bool Queued(int sch, uint16_t rnti) { return mac->sched.Find(sch, rnti) != nullptr; }
    RrcTables tables;
    // The entries of the slot buffers that still name rnti.
    int EntriesOf(uint16_t rnti) {
        int n = 0;
        for (auto& row : mac->macTxRxBuff) {
            for (MacTxRxBuff& b : row) {
                for (int i = 0; i < MAC_MAX_ACK_BUFF; i++)
                    n += (b.txAck[i].isEnable && b.txAck[i].rnti == rnti) +
                         (b.rxAck[i].isEnable && b.rxAck[i].rnti == rnti);
                for (int i = 0; i < b.num_cqi_ack; i++)
                    n += b.cqi_ack[i].dev_id == rnti;
                for (MwMsgBlock* m = b.rx_mblk; m; m = m->GetCont()) {
                    const MacSchBuff* s = static_cast<const MacSchBuff*>(m->GetParam());
                    n += s && s->rnti == rnti && s->type == SCH_ON_DEMAND &&
                         s->state != SCH_STATE_RXI;
                }
            }
        }
        return n;
    }
};

// ---------------------------------------------------------------------------------------------
// A released device's traffic in flight.
// ---------------------------------------------------------------------------------------------

struct UplinkCase {
    const char* name;
    int subframe, slot, sel;  // where the device is released
};

class MacReuseUplink : public MacReuse, public ::testing::WithParamInterface<UplinkCase> {};

// Device X is granted (1, 0) with a DCCH PDU to send, released, and its RNTI given to a Msg3:
// whether X's reception was not yet asked of the PHY, asked, or half indicated, nothing of it
// reaches RLC, the new device's queue, ARQ or acknowledgements.
TEST_P(MacReuseUplink, AReleasedDevicesReceptionNeverReachesTheNextHolder) {
    const UplinkCase& c = GetParam();
    Configure(2);
    const uint16_t x = Device(MAC_STATE_CONNECTED, 0);
    {
        MwLockGuard lock(g_qphy_mutex);
        ASSERT_EQ(mac->AppendScheduling(MAC_SCH_UL, x, 1291), 0);
    }
    FillPool();
    // A buffer status report, then a DCCH payload that takes the rest.
    const std::vector<uint8_t> pdu = {0x40 | LC_SHORT_BSR, 0x01, 0xC0 | 40, 0x11, 0x22, 0x33};
    for (int i = 0; i < mac->maxScheduledRB; i++)
        air.ul_script[x].push_back(AirUlSegment{0, i == 0 ? pdu : std::vector<uint8_t>{}});
    RunTo(0, 1, 1);
    ASSERT_EQ(EntriesOf(x), 1);  // the grant of (1, 0)
    const MacSchBuff grant =
        *static_cast<const MacSchBuff*>(mac->macTxRxBuff[1][0].rx_mblk->GetParam());
    RunTo(c.subframe, c.slot, c.sel);

    ASSERT_EQ(Release(x), mac_rrc_result_success);
    EXPECT_EQ(EntriesOf(x), 0);
    const uint16_t y = NewHolder();
    ASSERT_EQ(y, x);
    // A repeated indication of X's reception, and the PHY's own ones later.
    {
        MwLockGuard lock(g_qphy_mutex);
        mac->RxSCH_ind(grant.handle, 0, static_cast<uint16_t>(grant.tb_size / grant.seg_num), -60,
                       -80);
    }
    RunTo(2, 0, 0);
    EXPECT_TRUE(rlc_pdus.ul.empty());
    EXPECT_FALSE(Queued(MAC_SCH_UL, y));
    EXPECT_FALSE(Ctx(y)->master->rx_arq.IsRun());
    EXPECT_EQ(Ctx(y)->master->state, MAC_STATE_M3);
    EXPECT_EQ(Ctx(y)->master->_rxRemainedLength, 0);
    EXPECT_EQ(EntriesOf(y), 0);
}

INSTANTIATE_TEST_SUITE_P(Released, MacReuseUplink,
                         ::testing::Values(UplinkCase{"granted", 0, 1, 1},
                                           UplinkCase{"asked_of_the_phy", 1, 0, 1},
                                           UplinkCase{"half_indicated", 1, 1, 0}),
                         [](const ::testing::TestParamInfo<UplinkCase>& i) {
                             return std::string(i.param.name);
                         });

// X's downlink PDU is on the air when X is released and its RNTI given to a Msg3: the PHY is
// not asked for X's ACK, and RLC hears no result for a transmission the new device never had.
TEST_F(MacReuse, AReleasedDevicesAckIsNotAskedForAndReportsNothing) {
    Configure(2);
    const uint16_t x = Device(MAC_STATE_CONNECTED, 100, 5);
    rlc_pdus.lengths[x] = {30};
    FillPool();
    for (int i = 0; i < 8 && air.PdusOf(x).empty(); i++)
        Run(1);
    ASSERT_EQ(air.PdusOf(x).size(), 1u);
    ASSERT_TRUE(air.acks_asked.empty());
    ASSERT_EQ(EntriesOf(x), 1);  // the ACK awaited

    ASSERT_EQ(Release(x), mac_rrc_result_success);
    EXPECT_EQ(EntriesOf(x), 0);
    ASSERT_EQ(NewHolder(), x);
    Run(8);
    EXPECT_TRUE(air.acks_asked.empty());
    EXPECT_TRUE(ArqResults().empty());
}

// An ACK for a process with nothing running (its transmission dropped by a suspension, the
// device resumed before the answer came) settles nothing and reports nothing; a repeat of it
// is refused as an entry already consumed.
TEST_F(MacReuse, AnAckOfAnIdleProcessReportsNothing) {
    Configure(2);
    const uint16_t x = Device(MAC_STATE_CONNECTED, 100, 5);
    rlc_pdus.lengths[x] = {30};
    for (int i = 0; i < 8 && air.PdusOf(x).empty(); i++)
        Run(1);
    ASSERT_EQ(air.PdusOf(x).size(), 1u);
    Deliver(RRC_MAC_SUSPEND_REQ, rrc_mac_suspend_req_t{x, 0, 0});
    Deliver(RRC_MAC_RESUME_REQ, rrc_mac_resume_req_t{x, 0, 0});
    ASSERT_FALSE(Ctx(x)->master->tx_arq.IsRun());
    MacAckBuff* awaited = nullptr;
    for (auto& row : mac->macTxRxBuff)
        for (MacTxRxBuff& b : row)
            for (MacAckBuff& e : b.rxAck)
                if (e.isEnable && e.rnti == x)
                    awaited = &e;
    ASSERT_NE(awaited, nullptr);
    for (int i = 0; i < 8 && air.acks_asked.empty(); i++)
        Run(1);
    ASSERT_EQ(air.acks_asked, std::vector<uint16_t>{x});
    EXPECT_TRUE(ArqResults().empty());
    rxack_ind_t again{};
    again.handle = reinterpret_cast<uintptr_t>(awaited);
    again.ack = 1;
    {
        MwLockGuard lock(g_qphy_mutex);
        EXPECT_EQ(mac->ProcessRxAck(again), -1);
    }
    EXPECT_TRUE(ArqResults().empty());
}

// A CQI acknowledgement (timing and power) for X waits for the next control channel when X is
// released: the channel carries only the other device's.
TEST_F(MacReuse, AReleasedDevicesCqiAcknowledgementIsNotSent) {
    Configure(2);
    tables.Wire(mac);
    const uint16_t x = Device(MAC_STATE_CONNECTED, 0);
    const uint16_t w = Device(MAC_STATE_CONNECTED, 0);
    CqiAt(0, x, 1, 0, 0, 1);
    CqiAt(1, w, 1, 0, 1, 0);
    FillPool();
    RunTo(1, 0, 1);  // (0,1,1) polled both at (1,0)
    int str[3] = {1, 2, 3};
    {
        MwLockGuard lock(g_qphy_mutex);
        mac->RxCQI_ind(x, 10, -5, str, -60, -80);
        mac->RxCQI_ind(w, 10, 5, str, -60, -80);
    }
    ASSERT_EQ(mac->macTxRxBuff[1][1].num_cqi_ack, 2);
    ASSERT_EQ(Release(x), mac_rrc_result_success);
    ASSERT_EQ(NewHolder(), x);
    RunTo(2, 0, 0);
    ASSERT_EQ(air.cqi_acks.size(), 1u);
    EXPECT_EQ(air.cqi_acks[0].subframe, 1);
    EXPECT_EQ(air.cqi_acks[0].slot, 1);
    EXPECT_EQ(air.cqi_acks[0].idx, 2);  // w's: carrier 1, location 0
}

// The one who takes a released device's RNTI: a Msg3 at capacity on the MAC's side, or a device
// behind a relay that RRC's thread makes.
struct HolderCase {
    const char* name;
    bool behind_relay;
};

class MacReuseCqi : public MacReuse, public ::testing::WithParamInterface<HolderCase> {};

// X is polled at (1,1) for its report at (2,0), released, and its RNTI taken at once; the PHY
// then indicates the poll it still held armed. The report is X's: the new holder (and the relay
// whose common part a child shares) keeps its timing, MCS and powers, and no timing and power
// command goes out for it on the control channel of (2,1).
TEST_P(MacReuseCqi, AReleasedDevicesCqiReportNeverReachesTheNextHolder) {
    const HolderCase& c = GetParam();
    Configure(2);
    tables.Wire(mac);
    const uint16_t relay = Device(MAC_STATE_CONNECTED, 0);
    const uint16_t x = Device(MAC_STATE_CONNECTED, 0);
    CqiAt(0, x, 2, 0, 0, 0);
    // X's report: early (timing +1) and weak (TPC 15), good enough to be taken.
    air.cqi_reports[x] = {12, -5, -100, -120};
    FillPool();
    RunTo(1, 1, 1);
    Run(1);  // (1,1,1) polls (2,0)
    ASSERT_TRUE(phy_global().PHY_RxInfo[table_entry(2, 0)].cqi_para[0].en_cqi);

    ASSERT_EQ(Release(x), mac_rrc_result_success);
    tables.cqi[0].m_used = 0;  // RRC takes X's CQI resource back
    uint16_t y = 0;
    if (c.behind_relay) {
        std::thread rrc_thread([&] {
            MacContext* child = mac->AssignContext(MAC_CTXT_TYPE_GW_CHILD, 0, relay);
            y = child ? child->rnti : 0;
        });
        rrc_thread.join();
    } else {
        y = NewHolder();
    }
    ASSERT_EQ(y, x);
    // What a CQI report sets of a common part.
    auto link = [](const MacCommonContext* k) {
        return std::make_tuple(k->time_advance, k->rxSigPower, k->ul_mcs, k->dl_mcs, k->rx_phr,
                               k->cqi__pow_sig_db, k->cqi__pow_nos_db);
    };
    decltype(link(nullptr)) before, relay_before;
    {
        MwLockGuard lock(g_qphy_mutex);
        before = link(Ctx(y)->master_common);
        relay_before = link(Ctx(relay)->master_common);
    }
    RunTo(3, 0, 0);  // (2,0) heard, (2,1) sent
    {
        MwLockGuard lock(g_qphy_mutex);
        EXPECT_EQ(link(Ctx(y)->master_common), before);
        EXPECT_EQ(link(Ctx(relay)->master_common), relay_before);
        EXPECT_EQ(Ctx(y)->master->cqi.fail_count, 0);
    }
    EXPECT_TRUE(air.cqi_acks.empty()) << "a command at index " << air.cqi_acks[0].idx;
    EXPECT_EQ(EntriesOf(y), 0);
}

INSTANTIATE_TEST_SUITE_P(Taken, MacReuseCqi,
                         ::testing::Values(HolderCase{"by_a_msg3", false},
                                           HolderCase{"by_a_device_behind_a_relay", true}),
                         [](const ::testing::TestParamInfo<HolderCase>& i) {
                             return std::string(i.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// A re-establishment's M5.
// ---------------------------------------------------------------------------------------------

struct M5Case {
    const char* name;
    bool reestablish;
    bool corrupt;  // sent corrupt, else missed
    bool released;
};

class MacReuseM5 : public MacReuse, public ::testing::WithParamInterface<M5Case> {};

// A failed M5 releases the context only when the session's connection request made it; a
// re-establishing device's context stays RRC's, whose suspension then finds it.
TEST_P(MacReuseM5, AFailedM5ReleasesOnlyAConnectionsContext) {
    const M5Case& c = GetParam();
    Configure(2);
    const uint16_t old = c.reestablish ? Device(MAC_STATE_CONNECTED, 0) : 0;
    AirRaDevice d;
    d.shift = 9;
    d.id = 0xA00001u;
    d.reestablish = c.reestablish;
    d.cause = 1;
    d.old_rnti = old;
    d.equip_id = 0xCAFE0001u;
    d.m5_pdu = {0x41, 0x42};
    d.m5_crc = c.corrupt;
    d.miss_m5 = !c.corrupt;
    air.ra.push_back(d);
    RunTo(3, 0, 0);
    ASSERT_TRUE(air.ra[0].got_m4);
    ASSERT_TRUE(air.ra[0].m5_sent);
    EXPECT_EQ(g_reest.calls, c.reestablish ? 1 : 0);
    const uint16_t r = air.ra[0].rnti;
    // The M5 indicated again, then the end of the cycle.
    const QPHY_USCH_PARA m5 = air.usch_seen.back();
    ASSERT_EQ(static_cast<uint16_t>(m5.cinit_scr), r);
    {
        MwLockGuard lock(g_qphy_mutex);
        mac->RxSCH_ind(m5.handle, 1, static_cast<uint16_t>(m5.size_tb / 8), -60, -80);
    }
    RunTo(3, 0, 1);
    EXPECT_TRUE(rlc_pdus.ul.empty());
    ASSERT_EQ(Ctx(r) == nullptr, c.released);
    if (c.released)
        return;
    EXPECT_EQ(Ctx(r)->master->state, MAC_STATE_CONNECTED);
    // RRC suspends the device it accepted, and a Msg3 gets another RNTI.
    Deliver(RRC_MAC_SUSPEND_REQ, rrc_mac_suspend_req_t{r, 0, 0});
    const auto rsp = rrc.Records<mac_rrc_suspend_rsp_t>(MAC_RRC_SUSPEND_RSP);
    ASSERT_EQ(rsp.size(), 1u);
    EXPECT_EQ(rsp[0].result, mac_rrc_result_success);
    EXPECT_NE(NewHolder(), r);
}

INSTANTIATE_TEST_SUITE_P(Lost, MacReuseM5,
                         ::testing::Values(M5Case{"reestablishment_corrupt", true, true, false},
                                           M5Case{"reestablishment_missed", true, false, false},
                                           M5Case{"connection_corrupt", false, true, true},
                                           M5Case{"connection_missed", false, false, true}),
                         [](const ::testing::TestParamInfo<M5Case>& i) {
                             return std::string(i.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Devices behind a relay.
// ---------------------------------------------------------------------------------------------

class MacReuseRelay : public MacReuse {
protected:
    // Relay r heard directly; d behind r; e asked behind d.
    void Chain() {
        Configure(2);
        r = Device(MAC_STATE_CONNECTED, 0);
        MacContext* cd = mac->AssignContext(MAC_CTXT_TYPE_GW_CHILD, 0, r);
        ASSERT_NE(cd, nullptr);
        d = cd->rnti;
        MacContext* ce = mac->AssignContext(MAC_CTXT_TYPE_GW_CHILD, 0, d);
        ASSERT_NE(ce, nullptr);
        e = ce->rnti;
        MwLockGuard lock(g_qphy_mutex);
        for (uint16_t k : {d, e}) {
            Ctx(k)->master->state = MAC_STATE_CONNECTED;
            ASSERT_EQ(mac->AppendScheduling(MAC_SCH_DL, k, 100), 0);
        }
    }
    rrc_mac_dedicated_config_req_t Dedicated(uint16_t rnti, uint8_t tier, uint16_t delegate) {
        rrc_mac_dedicated_config_req_t q{};
        q.rnti = rnti;
        q.tier_depth = tier;
        q.delegate_rnti = delegate;
        q.maxHarqReTxCount = 4;
        q.dl_snr = 20;
        return q;
    }
    std::vector<mac_rrc_dedicated_config_rsp_t> ConfigAnswers() {
        return rrc.Records<mac_rrc_dedicated_config_rsp_t>(MAC_RRC_DEDICATED_CONFIG_RSP);
    }
    uint16_t r = 0, d = 0, e = 0;
};

// A device asked behind a relay's child is carried by the relay itself; when the relay goes,
// every device sharing its common part is detached, leaves the queues and is reported out of
// sync, and the slots after run without them.
TEST_F(MacReuseRelay, ARelaysReleaseDetachesEveryDeviceSharingItsCommonPart) {
    Chain();
    MacCommonContext* common = Ctx(r)->master_common;
    EXPECT_EQ(Ctx(e)->master_common, common);
    EXPECT_EQ(Ctx(e)->delegate_rnti, r);
    EXPECT_EQ(Ctx(d)->delegate_rnti, r);

    ASSERT_EQ(Release(r), mac_rrc_result_success);
    std::vector<uint16_t> out_of_sync;
    for (const mac_rrc_report_ind_t& k : Reports())
        if (k.cause == Out_Of_Sync)
            out_of_sync.push_back(k.rnti);
    EXPECT_EQ(out_of_sync, (std::vector<uint16_t>{d, e}));
    for (uint16_t k : {d, e}) {
        EXPECT_EQ(Ctx(k)->master_common, nullptr) << k;
        EXPECT_EQ(Ctx(k)->delegate_rnti, k) << k;
        EXPECT_FALSE(Queued(MAC_SCH_DL, k)) << k;
    }
    // The relay's RNTI goes to a Msg3; its devices stay detached.
    FillPool();
    EXPECT_NE(Ctx(r), nullptr);
    EXPECT_EQ(Ctx(e)->master_common, nullptr);
    Run(8);
    EXPECT_TRUE(air.PdusOf(d).empty());
    EXPECT_TRUE(air.PdusOf(e).empty());
    // A delegate that carries nothing any more is refused.
    ASSERT_EQ(Release(r), mac_rrc_result_success);
    EXPECT_EQ(mac->AssignContext(MAC_CTXT_TYPE_GW_CHILD, 0, d), nullptr);
}

// A relayed device whose relay went re-establishes directly: its dedicated configuration gives
// it a common part of its own, and once resumed it is served; a configuration behind a delegate
// that carries nothing is refused.
TEST_F(MacReuseRelay, ARelayedDeviceThatComesDirectlyIsServed) {
    Chain();
    ASSERT_EQ(Release(r), mac_rrc_result_success);
    rrc.Drain();
    Deliver(RRC_MAC_DEDICATED_CONFIG_REQ, Dedicated(e, 1, d));
    Deliver(RRC_MAC_DEDICATED_CONFIG_REQ, Dedicated(d, 0, d));
    auto answers = ConfigAnswers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].result, mac_rrc_result_fail);
    EXPECT_EQ(answers[1].result, mac_rrc_result_success);
    MacContext* cd = Ctx(d);
    ASSERT_NE(cd->master_common, nullptr);
    EXPECT_EQ(cd->isCreateMasterCommon, 1);
    EXPECT_EQ(cd->delegate_rnti, d);
    // A repeat of the configuration keeps the part it has.
    MacCommonContext* own = cd->master_common;
    Deliver(RRC_MAC_DEDICATED_CONFIG_REQ, Dedicated(d, 0, d));
    EXPECT_EQ(cd->master_common, own);
    // e now goes behind d, the one carrying it.
    Deliver(RRC_MAC_DEDICATED_CONFIG_REQ, Dedicated(e, 1, d));
    answers = ConfigAnswers();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[3].result, mac_rrc_result_success);
    EXPECT_EQ(Ctx(e)->master_common, own);

    Deliver(RRC_MAC_RESUME_REQ, rrc_mac_resume_req_t{d, 0, 0});
    rlc_pdus.lengths[d] = {30};
    {
        MwLockGuard lock(g_qphy_mutex);
        own->fixed_dl_mcs_mode = 1;
        own->fixed_dl_mcs = 5;
        ASSERT_EQ(mac->AppendScheduling(MAC_SCH_DL, d, 30), 0);
    }
    Run(40);
    EXPECT_EQ(air.PdusOf(d).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The cell's configuration and the counters.
// ---------------------------------------------------------------------------------------------

struct CellCase {
    int relay_subfr;
    bool served;
};

class MacReuseCell : public MacReuse, public ::testing::WithParamInterface<CellCase> {};

// In metering mode the relay subframes have no on-demand receptions: a cell whose relay
// subframes reach Msg3 (1, 1) or M5 (2, 1) is refused, saying why; one that leaves them
// connects its devices.
TEST_P(MacReuseCell, ACellThatLeavesTheRandomAccessNoReceptionsIsRefused) {
    const CellCase& c = GetParam();
    rrc_mac_system_config_req_t req = mac_test_cell_config(2, AMI_Mode);
    req.relay_subfr = static_cast<uint8_t>(c.relay_subfr);
    req.relay_sps_subfr = 2;
    const char* reason = nullptr;
    EXPECT_EQ(MacConfig::Check(req, &reason), c.served ? 0 : -1);
    if (!c.served) {
        ASSERT_NE(reason, nullptr);
        EXPECT_NE(std::string(reason).find("relay_subfr"), std::string::npos) << reason;
        EXPECT_NE(std::string(reason).find("M5"), std::string::npos) << reason;
    }
    const uint8_t mib[10] = {};
    ASSERT_GE(mac->Putq(request(RRC_MAC_SYSTEM_CONFIG_REQ, req, mib, 10)), 0);
    ASSERT_EQ(mac->Service(), 0);
    const auto rsp = rrc.Records<mac_rrc_system_config_rsp_t>(MAC_RRC_SYSTEM_CONFIG_RSP);
    ASSERT_EQ(rsp.size(), 1u);
    EXPECT_EQ(rsp[0].result, c.served ? mac_rrc_result_success : mac_rrc_result_fail);
    if (!c.served) {
        EXPECT_NE(phy_global().System_State, PHY_STATE_STARTED);
        return;
    }
    air.num_ch = 2;
    air.cch_bytes = 4 * (static_cast<int>(mac->GetTBSizeByte(2, 1, 0) + 1) / 4);
    if (air.cch_bytes > 64)
        air.cch_bytes = 64;
    air.relay_subfr = mac->m_config.start_relay_subfr;
    air.gateway_id = mac->m_config.gateway_id;
    rrc.Drain();
    expect_first_interval(TIMING{0, 0, 500});
    AirRaDevice dev;
    dev.shift = 4;
    dev.id = 0xA00002u;
    dev.m5_pdu = {0x20, 0x01};
    air.ra.push_back(dev);
    RunTo(3, 0, 1);
    ASSERT_TRUE(air.ra[0].m5_sent);
    ASSERT_NE(Ctx(air.ra[0].rnti), nullptr);
    EXPECT_EQ(Ctx(air.ra[0].rnti)->master->state, MAC_STATE_M5);
}

INSTANTIATE_TEST_SUITE_P(RelaySubframes, MacReuseCell,
                         ::testing::Values(CellCase{5, true}, CellCase{7, true}, CellCase{8, false},
                                           CellCase{9, false}, CellCase{10, false}),
                         [](const ::testing::TestParamInfo<CellCase>& i) {
                             return "relay_subfr_" + std::to_string(i.param.relay_subfr);
                         });

// A relay's common part sums every device behind it: its byte counters wrap as 32-bit
// unsigned numbers do, never as an overflowing signed sum.
TEST_F(MacReuse, ByteCountersWrapInTheirThirtyTwoBits) {
    Configure(2);
    const uint16_t x = Device(MAC_STATE_CONNECTED, 100, 5);
    rlc_pdus.lengths[x] = {30};
    MacStatistics& st = Ctx(x)->master_common->statistics;
    const int32_t top = std::numeric_limits<int32_t>::max() - 9;
    st.txSize = top;
    st.txCount = std::numeric_limits<int32_t>::max();
    for (int i = 0; i < 8 && air.PdusOf(x).empty(); i++)
        Run(1);
    ASSERT_EQ(air.PdusOf(x).size(), 1u);
    const uint32_t tb = static_cast<uint32_t>(air.PdusOf(x)[0].bytes.size());
    EXPECT_EQ(static_cast<uint32_t>(st.txSize), static_cast<uint32_t>(top) + tb);
    EXPECT_EQ(st.txCount, std::numeric_limits<int32_t>::min());
    // The SPS counters alike.
    st.spsRxSize = std::numeric_limits<int32_t>::max();
    st.UpdateSpsInfo(1, 1);
    EXPECT_EQ(st.spsRxSize, std::numeric_limits<int32_t>::min());
}

}  // namespace
